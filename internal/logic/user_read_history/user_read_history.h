#pragma once

#include "internal/logic/catalogue/catalogue.h"
#include "internal/service/user_read_history.h"

namespace logic {

class sUserReadHistory final : public service::IUserReadHistory {
 public:
  // A removal lowers the books' reader counts, which the book lists show: it moves the
  // generations of `catalogue` (it must outlive the service).
  explicit sUserReadHistory(const catalogue::Catalogue& catalogue) : catalogue_(catalogue) {}

  fw::Result<model::UserReadHistoryCRUDOut> Remove(
      const fw::Ctx& ctx, const model::UserReadHistoryDelIn& in) const override;

 private:
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
