/*
 * Abstract contract for storing and reading reward details. Each operation takes the request
 * context and one input model and reports failure through its fw::Result or fw::Status return
 * value. The operations are const, so callers can work through a const reference.
 */
#pragma once

#include <cstdint>

#include "framework/core/context.h"
#include "internal/model/io/sign_in_reward_details.h"

namespace service {

// The day-by-day details of sign-in reward rules. Failures are bare coded errors 10001-10007.
class ISignInRewardDetails {
 public:
  virtual ~ISignInRewardDetails() = default;
  // Answers the new detail's id.
  virtual fw::Result<std::int64_t> Create(const fw::Ctx& ctx,
                                          const model::SignInRewardDetail& in) const = 0;
  virtual fw::Result<model::SignInRewardDetailDeleteOut> Delete(
      const fw::Ctx& ctx, const model::SignInRewardDetailDeleteIn& in) const = 0;
  virtual fw::Result<model::SignInRewardDetailGetOut> Get(
      const fw::Ctx& ctx, const model::SignInRewardDetailGetIn& in) const = 0;
  virtual fw::Result<model::SignInRewardDetailListOut> List(
      const fw::Ctx& ctx, const model::SignInRewardDetailListIn& in) const = 0;
  virtual fw::Result<model::SignInRewardDetailSetStatusOut> SetStatus(
      const fw::Ctx& ctx, const model::SignInRewardDetailSetStatusIn& in) const = 0;
  // Takes the same model type as Create but yields only success or an error; a caller that wants
  // the row afterwards has to ask Get for it.
  virtual fw::Status Update(const fw::Ctx& ctx, const model::SignInRewardDetail& in) const = 0;
};

}  // namespace service
