#pragma once

#include "internal/logic/catalogue/catalogue.h"
#include "internal/logic/listing/listing.h"
#include "internal/service/category.h"

namespace logic {

class sCategory final : public service::ICategory {
 public:
  // Pages of lists hold at most the rows `limits` allow.
  // Every write moves the books' generation of `catalogue` (book lists show their category); it
  // must outlive the service.
  sCategory(listing::Limits limits, const catalogue::Catalogue& catalogue)
      : limits_(limits), catalogue_(catalogue) {}

  fw::Result<model::CategoryCRUDOut> Create(const fw::Ctx& ctx,
                                            const model::CategoryAddIn& in) const override;
  fw::Result<model::CategoryCRUDOut> Update(const fw::Ctx& ctx,
                                            const model::CategoryEditIn& in) const override;
  fw::Result<model::CategoryCRUDOut> Delete(const fw::Ctx& ctx,
                                            const model::CategoryDelIn& in) const override;
  fw::Result<model::CategoryListOut> List(const fw::Ctx& ctx,
                                          const model::CategoryListIn& in) const override;

 private:
  listing::Limits limits_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
