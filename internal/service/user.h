/*
 * Abstract contract for reader accounts, callable through a const reference. Each call takes the
 * request context and one input model. The answers come in three shapes: a token for the two
 * sign-in calls, account data for Info, and a shared success reply for the others.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/user.h"

namespace service {

// Reader accounts: registration, sign-in, password reset, profile, deletion, logout.
class IUser {
 public:
  virtual ~IUser() = default;
  virtual fw::Result<model::UserSuccessOut> Register(const fw::Ctx& ctx,
                                                     const model::UserRegisterIn& in) const = 0;
  virtual fw::Result<model::UserTokenOut> Login(const fw::Ctx& ctx,
                                                const model::UserLoginIn& in) const = 0;
  // Has the same input and output types as Login, so the compiler cannot tell a mix-up of the two:
  // the method called is the only thing that selects the author sign-in.
  virtual fw::Result<model::UserTokenOut> AuthorLogin(const fw::Ctx& ctx,
                                                      const model::UserLoginIn& in) const = 0;
  virtual fw::Result<model::UserSuccessOut> Code(const fw::Ctx& ctx,
                                                 const model::UserCodeIn& in) const = 0;
  virtual fw::Result<model::UserSuccessOut> EditPass(const fw::Ctx& ctx,
                                                     const model::UserEditPassIn& in) const = 0;
  virtual fw::Result<model::UserInfoOut> Info(const fw::Ctx& ctx,
                                              const model::UserInfoIn& in) const = 0;
  virtual fw::Result<model::UserSuccessOut> Delete(const fw::Ctx& ctx,
                                                   const model::UserDeleteIn& in) const = 0;
  // Revokes the token used for the request; always succeeds.
  virtual fw::Result<model::UserSuccessOut> Logout(const fw::Ctx& ctx,
                                                   const model::UserLogoutIn& in) const = 0;
};

}  // namespace service
