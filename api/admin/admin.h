/*
 * Gives each administrator route a const method that pairs a request with its response in an
 * fw::Result; neither request names the administrator, so that identity has to come from ctx.
 */
#pragma once

#include "api/admin/v1/admin.h"
#include "framework/core/context.h"

namespace api::admin {

class IAdminV1 {
 public:
  virtual ~IAdminV1() = default;
  virtual fw::Result<v1::EditPassRes> EditPass(const fw::Ctx& ctx,
                                               const v1::EditPassReq& req) const = 0;
  virtual fw::Result<v1::InfoRes> Info(const fw::Ctx& ctx, const v1::InfoReq& req) const = 0;
};

}  // namespace api::admin
