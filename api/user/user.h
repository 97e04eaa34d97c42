/*
 * Sets the contract for a signed-in reader's account calls: each takes the request context and a
 * typed request, and answers through fw::Result.
 */
#pragma once

#include "api/user/v1/user.h"
#include "framework/core/context.h"

namespace api::user {

class IUserV1 {
 public:
  virtual ~IUserV1() = default;
  virtual fw::Result<v1::DeleteRes> Delete(const fw::Ctx& ctx, const v1::DeleteReq& req) const = 0;
  virtual fw::Result<v1::InfoRes> Info(const fw::Ctx& ctx, const v1::InfoReq& req) const = 0;
  virtual fw::Result<v1::LogoutRes> Logout(const fw::Ctx& ctx, const v1::LogoutReq& req) const = 0;
};

}  // namespace api::user
