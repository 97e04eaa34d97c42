/*
 * Maps the dashboard endpoints onto the dashboard service, with handlers that are const and keep
 * no state of their own between requests.
 */
#pragma once

#include "api/dashboard/dashboard.h"
#include "internal/service/registry.h"

namespace controller::dashboard {

namespace v1 = api::dashboard::v1;

class ControllerV1 final : public api::dashboard::IDashboardV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::DailyRes> Daily(const fw::Ctx& ctx, const v1::DailyReq& req) const override;
  fw::Result<v1::AuthorRes> Author(const fw::Ctx& ctx, const v1::AuthorReq& req) const override;

 private:
  // Held by reference, so the registry must outlive this controller.
  const service::Registry& services_;
};

}  // namespace controller::dashboard
