/*
 * Declares the class behind the sign-in reward detail service: creating, reading, listing,
 * changing and deleting details. It adds no data members and its methods are const, so what a call
 * works on arrives in the context and the input.
 */
#pragma once

#include "internal/service/sign_in_reward_details.h"

namespace logic {

class sSignInRewardDetails final : public service::ISignInRewardDetails {
 public:
  // Takes the same model type as Update, but answers a number where Update answers a bare status.
  fw::Result<std::int64_t> Create(const fw::Ctx& ctx,
                                  const model::SignInRewardDetail& in) const override;
  fw::Result<model::SignInRewardDetailDeleteOut> Delete(
      const fw::Ctx& ctx, const model::SignInRewardDetailDeleteIn& in) const override;
  fw::Result<model::SignInRewardDetailGetOut> Get(
      const fw::Ctx& ctx, const model::SignInRewardDetailGetIn& in) const override;
  fw::Result<model::SignInRewardDetailListOut> List(
      const fw::Ctx& ctx, const model::SignInRewardDetailListIn& in) const override;
  fw::Result<model::SignInRewardDetailSetStatusOut> SetStatus(
      const fw::Ctx& ctx, const model::SignInRewardDetailSetStatusIn& in) const override;
  fw::Status Update(const fw::Ctx& ctx, const model::SignInRewardDetail& in) const override;
};

}  // namespace logic
