/*
 * Declares the controller for tasks, with handlers that manage the entries and a separate one that
 * lists them for the app. The handlers share no state except the registry reference through which
 * the task service is reached, so this class sets no order in which they must be called.
 */
#pragma once

#include "api/task/task.h"
#include "internal/service/registry.h"

namespace controller::task {

class ControllerV1 final : public api::task::ITaskV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::task::v1::AddRes> Add(const fw::Ctx& ctx,
                                        const api::task::v1::AddReq& req) const override;
  fw::Result<api::task::v1::AppListRes> AppList(
      const fw::Ctx& ctx, const api::task::v1::AppListReq& req) const override;
  fw::Result<api::task::v1::DelRes> Del(const fw::Ctx& ctx,
                                        const api::task::v1::DelReq& req) const override;
  fw::Result<api::task::v1::EditRes> Edit(const fw::Ctx& ctx,
                                          const api::task::v1::EditReq& req) const override;
  fw::Result<api::task::v1::ListRes> List(const fw::Ctx& ctx,
                                          const api::task::v1::ListReq& req) const override;

 private:
  // Borrowed, so the registry must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::task
