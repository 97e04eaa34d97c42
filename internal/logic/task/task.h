#pragma once

#include "internal/service/task.h"

namespace logic {

class sTask final : public service::ITask {
 public:
  fw::Result<model::TaskCRUDOut> Add(const fw::Ctx& ctx, const model::TaskAddIn& in) const override;
  fw::Result<model::TaskSimpleListOut> AppList(const fw::Ctx& ctx,
                                               const model::TaskAppListIn& in) const override;
  fw::Result<model::TaskCRUDOut> Delete(const fw::Ctx& ctx,
                                        const model::TaskDelIn& in) const override;
  fw::Result<model::TaskCRUDOut> Edit(const fw::Ctx& ctx,
                                      const model::TaskEditIn& in) const override;
  fw::Result<model::TaskListOut> List(const fw::Ctx& ctx,
                                      const model::TaskListIn& in) const override;
};

}  // namespace logic
