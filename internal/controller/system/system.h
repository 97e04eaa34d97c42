/*
 * Declares the controller for system settings: one handler saves a key and its value, the other
 * reports the iOS and Android version data.
 */
#pragma once

#include "api/system/system.h"
#include "internal/service/registry.h"

namespace controller::system {

class ControllerV1 final : public api::system::ISystemV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::system::v1::SystemSaveRes> SystemSave(
      const fw::Ctx& ctx, const api::system::v1::SystemSaveReq& req) const override;
  fw::Result<api::system::v1::SystemVersionRes> SystemVersion(
      const fw::Ctx& ctx, const api::system::v1::SystemVersionReq& req) const override;

 private:
  // Borrowed, so the registry must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::system
