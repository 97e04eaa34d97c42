/*
 * Declares the stateless service through which a reader's history entries are removed.
 */
#pragma once

#include "internal/service/user_read_history.h"

namespace logic {

class sUserReadHistory final : public service::IUserReadHistory {
 public:
  fw::Result<model::UserReadHistoryCRUDOut> Remove(
      const fw::Ctx& ctx, const model::UserReadHistoryDelIn& in) const override;
};

}  // namespace logic
