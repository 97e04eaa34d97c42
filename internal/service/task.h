/*
 * Abstract contract for task upkeep and listing. The three changing calls share one result type,
 * while the two listings each have input and output types of their own, so the reader app's shape
 * can change without disturbing the back office's.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/task.h"

namespace service {

// Tasks readers earn points for: back-office upkeep and the reader app's list.
class ITask {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~ITask() = default;
  virtual fw::Result<model::TaskCRUDOut> Add(const fw::Ctx& ctx,
                                             const model::TaskAddIn& in) const = 0;
  virtual fw::Result<model::TaskSimpleListOut> AppList(const fw::Ctx& ctx,
                                                       const model::TaskAppListIn& in) const = 0;
  virtual fw::Result<model::TaskCRUDOut> Delete(const fw::Ctx& ctx,
                                                const model::TaskDelIn& in) const = 0;
  virtual fw::Result<model::TaskCRUDOut> Edit(const fw::Ctx& ctx,
                                              const model::TaskEditIn& in) const = 0;
  virtual fw::Result<model::TaskListOut> List(const fw::Ctx& ctx,
                                              const model::TaskListIn& in) const = 0;
};

}  // namespace service
