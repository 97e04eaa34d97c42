/*
 * Declares the entry points for three kinds of account: administrator, author and user. Each login
 * answers with a token string, or with an error through fw::Result. For users the order of calls
 * matters: UserRegister returns only a success flag, so UserLogin must follow to get a token, and
 * UserEditPass needs the verification code that UserCode is there to request.
 */
#pragma once

#include "api/auth/v1/auth.h"
#include "framework/core/context.h"

namespace api::auth {

class IAuthV1 {
 public:
  virtual ~IAuthV1() = default;
  virtual fw::Result<v1::AdminLoginRes> AdminLogin(const fw::Ctx& ctx,
                                                   const v1::AdminLoginReq& req) const = 0;
  virtual fw::Result<v1::AuthorLoginRes> AuthorLogin(const fw::Ctx& ctx,
                                                     const v1::AuthorLoginReq& req) const = 0;
  virtual fw::Result<v1::UserCodeRes> UserCode(const fw::Ctx& ctx,
                                               const v1::UserCodeReq& req) const = 0;
  virtual fw::Result<v1::UserEditPassRes> UserEditPass(const fw::Ctx& ctx,
                                                       const v1::UserEditPassReq& req) const = 0;
  virtual fw::Result<v1::UserLoginRes> UserLogin(const fw::Ctx& ctx,
                                                 const v1::UserLoginReq& req) const = 0;
  virtual fw::Result<v1::UserRegisterRes> UserRegister(const fw::Ctx& ctx,
                                                       const v1::UserRegisterReq& req) const = 0;
};

}  // namespace api::auth
