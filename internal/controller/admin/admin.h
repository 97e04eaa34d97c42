/*
 * Declares the controller for an administrator's own password change and account information,
 * working through the service registry.
 */
#pragma once

#include "api/admin/admin.h"
#include "internal/service/registry.h"

namespace controller::admin {

class ControllerV1 final : public api::admin::IAdminV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::admin::v1::EditPassRes> EditPass(
      const fw::Ctx& ctx, const api::admin::v1::EditPassReq& req) const override;
  fw::Result<api::admin::v1::InfoRes> Info(const fw::Ctx& ctx,
                                           const api::admin::v1::InfoReq& req) const override;

 private:
  // Borrowed, not owned: the registry must live as long as the controller.
  const service::Registry& services_;
};

}  // namespace controller::admin
