/*
 * Declares the controller for a user's own account. Delete and Info take the user from the
 * context, and Logout works from the context's Jti, so none of them reads a user id from the
 * request.
 */
#pragma once

#include "api/user/user.h"
#include "internal/service/registry.h"

namespace controller::user {

class ControllerV1 final : public api::user::IUserV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::user::v1::DeleteRes> Delete(const fw::Ctx& ctx,
                                              const api::user::v1::DeleteReq& req) const override;
  fw::Result<api::user::v1::InfoRes> Info(const fw::Ctx& ctx,
                                          const api::user::v1::InfoReq& req) const override;
  fw::Result<api::user::v1::LogoutRes> Logout(const fw::Ctx& ctx,
                                              const api::user::v1::LogoutReq& req) const override;

 private:
  // Borrowed, so the registry must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::user
