/*
 * Sets the contract for administrator login, account information and password change. Each
 * operation takes the request context and its own input struct and answers an fw::Result; callers
 * get the implementation from Registry::Admin() as a const reference.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/admin.h"

namespace service {

// Administrator accounts of the back office.
class IAdmin {
 public:
  virtual ~IAdmin() = default;
  virtual fw::Result<model::AdminLoginOut> Login(const fw::Ctx& ctx,
                                                 const model::AdminLoginIn& in) const = 0;
  virtual fw::Result<model::AdminInfoOut> Info(const fw::Ctx& ctx,
                                               const model::AdminInfoIn& in) const = 0;
  virtual fw::Result<model::AdminEditPassOut> EditPass(const fw::Ctx& ctx,
                                                       const model::AdminEditPassIn& in) const = 0;
};

}  // namespace service
