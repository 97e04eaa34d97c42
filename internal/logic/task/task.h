/*
 * Declares the task service, whose only own state is the page limits given at construction.
 * Management calls and the app's list share the class.
 */
#pragma once

#include "internal/logic/listing/listing.h"
#include "internal/service/task.h"

namespace logic {

class sTask final : public service::ITask {
 public:
  // Pages of lists hold at most the rows `limits` allow.
  explicit sTask(listing::Limits limits = {}) : limits_(limits) {}

  fw::Result<model::TaskCRUDOut> Add(const fw::Ctx& ctx, const model::TaskAddIn& in) const override;
  // The input is ignored and the result is not paged, so the limits do not apply here.
  fw::Result<model::TaskSimpleListOut> AppList(const fw::Ctx& ctx,
                                               const model::TaskAppListIn& in) const override;
  fw::Result<model::TaskCRUDOut> Delete(const fw::Ctx& ctx,
                                        const model::TaskDelIn& in) const override;
  fw::Result<model::TaskCRUDOut> Edit(const fw::Ctx& ctx,
                                      const model::TaskEditIn& in) const override;
  fw::Result<model::TaskListOut> List(const fw::Ctx& ctx,
                                      const model::TaskListIn& in) const override;

 private:
  // Read by List, which passes max_page_rows to the paging helper together with the requested page
  // and size.
  listing::Limits limits_;
};

}  // namespace logic
