// The context handed down every call of a request: controllers, services and access objects
// take a `const Ctx&`. It is a cheap handle: the request's state (owned by the request runner),
// the database, and the unit of work that is open on this call path, if any. Opening a unit of
// work yields a new Ctx that carries it; the caller's Ctx is never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/request.h"

namespace fw {
namespace db {
class Database;
class Transaction;
}  // namespace db

class Ctx {
 public:
  // A context that belongs to no request (start-up code, tests).
  Ctx() = default;
  explicit Ctx(db::Database* database, RequestState* request = nullptr)
      : request_(request), database_(database) {}

  // The request this context belongs to, or null.
  [[nodiscard]] RequestState* request() const { return request_; }
  [[nodiscard]] db::Database* database() const { return database_; }
  // The open unit of work of the `default` group, or null.
  [[nodiscard]] const std::shared_ptr<db::Transaction>& transaction() const { return tx_; }

  [[nodiscard]] Ctx WithTransaction(std::shared_ptr<db::Transaction> tx) const {
    Ctx copy = *this;
    copy.tx_ = std::move(tx);
    return copy;
  }

  // Context values set by authentication (0 / empty outside a signed-in request).
  [[nodiscard]] std::int64_t Id() const { return request_ ? request_->id : 0; }
  [[nodiscard]] std::string Role() const { return request_ ? request_->role : std::string(); }
  [[nodiscard]] std::string Jti() const { return request_ ? request_->jti : std::string(); }

 private:
  RequestState* request_ = nullptr;
  db::Database* database_ = nullptr;
  std::shared_ptr<db::Transaction> tx_;
};

}  // namespace fw
