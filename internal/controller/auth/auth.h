/*
 * Maps the login, code, registration and password routes onto the services. Each method copies
 * request fields into a service input, returns the service's error unchanged, and otherwise builds
 * the response from the result. Administrator login goes to the Admin service, the rest to the
 * User service.
 */
#pragma once

#include "api/auth/auth.h"
#include "internal/service/registry.h"

namespace controller::auth {

class ControllerV1 final : public api::auth::IAuthV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::auth::v1::AdminLoginRes> AdminLogin(
      const fw::Ctx& ctx, const api::auth::v1::AdminLoginReq& req) const override;
  fw::Result<api::auth::v1::AuthorLoginRes> AuthorLogin(
      const fw::Ctx& ctx, const api::auth::v1::AuthorLoginReq& req) const override;
  fw::Result<api::auth::v1::UserCodeRes> UserCode(
      const fw::Ctx& ctx, const api::auth::v1::UserCodeReq& req) const override;
  fw::Result<api::auth::v1::UserEditPassRes> UserEditPass(
      const fw::Ctx& ctx, const api::auth::v1::UserEditPassReq& req) const override;
  fw::Result<api::auth::v1::UserLoginRes> UserLogin(
      const fw::Ctx& ctx, const api::auth::v1::UserLoginReq& req) const override;
  fw::Result<api::auth::v1::UserRegisterRes> UserRegister(
      const fw::Ctx& ctx, const api::auth::v1::UserRegisterReq& req) const override;

 private:
  // Held by reference, so the registry must outlive this controller.
  const service::Registry& services_;
};

}  // namespace controller::auth
