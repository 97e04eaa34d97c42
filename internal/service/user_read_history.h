#pragma once

#include "framework/core/context.h"
#include "internal/model/io/user_read_history.h"

namespace service {

// The reader's reading history: clearing books from it.
class IUserReadHistory {
 public:
  virtual ~IUserReadHistory() = default;
  virtual fw::Result<model::UserReadHistoryCRUDOut> Remove(
      const fw::Ctx& ctx, const model::UserReadHistoryDelIn& in) const = 0;
};

}  // namespace service
