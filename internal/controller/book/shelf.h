/*
 * Offers shelf and history changes through an interface of their own, apart from the wider book
 * interface. Requests arrive with their context, and each method answers with a response or an
 * error in fw::Result.
 */
#pragma once

#include "api/book/shelf.h"
#include "internal/service/registry.h"

namespace controller::book {

namespace v1 = api::book::v1;

// The reader's bookshelf and reading-history routes of the book controller.
class ShelfControllerV1 final : public api::book::IBookShelfV1 {
 public:
  explicit ShelfControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::HistoryRemoveRes> HistoryRemove(const fw::Ctx& ctx,
                                                 const v1::HistoryRemoveReq& req) const override;
  fw::Result<v1::ShelfAddRes> ShelfAdd(const fw::Ctx& ctx,
                                       const v1::ShelfAddReq& req) const override;
  fw::Result<v1::ShelfRemoveRes> ShelfRemove(const fw::Ctx& ctx,
                                             const v1::ShelfRemoveReq& req) const override;

 private:
  // Borrowed reference; the registry must live longer than this controller.
  const service::Registry& services_;
};

}  // namespace controller::book
