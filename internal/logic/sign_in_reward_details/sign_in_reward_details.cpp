#include "internal/logic/sign_in_reward_details/sign_in_reward_details.h"

#include <string>

#include "framework/db/db.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/model/do/sign_in_reward_details.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The detail operations answer coded errors of their own, without a sub-key.
fw::Error CreateFailed() {
  return fw::Error::Coded(10001, "sign_in_reward_detail_create_failed");
}
fw::Error UpdateFailed() {
  return fw::Error::Coded(10002, "sign_in_reward_detail_update_failed");
}
fw::Error DeleteFailed() {
  return fw::Error::Coded(10003, "sign_in_reward_detail_delete_failed");
}
fw::Error GetFailed() {
  return fw::Error::Coded(10004, "sign_in_reward_detail_query_failed");
}
fw::Error ListFailed() {
  return fw::Error::Coded(10005, "sign_in_reward_detail_query_failed");
}
fw::Error NotFound() {
  return fw::Error::Coded(10006, "sign_in_reward_detail_not_found");
}
fw::Error SetStatusFailed() {
  return fw::Error::Coded(10007, "sign_in_reward_detail_update_failed");
}

// A sign-in pays a detail's quantity as points earned, so it is never negative.
fw::Status RequireQuantity(const model::SignInRewardDetail& in) {
  if (in.Quantity < 0) {
    return fw::Fail(
        fw::Error::Validation("quantity " + std::to_string(in.Quantity) + " is negative"));
  }
  return fw::Ok();
}

model::do_::SignInRewardDetails Columns(const model::SignInRewardDetail& in) {
  model::do_::SignInRewardDetails data;
  data.RuleId = in.RuleId;
  data.DayNumber = in.DayNumber;
  data.RewardType = in.RewardType;
  data.Quantity = in.Quantity;
  data.Status = in.Status;
  return data;
}

}  // namespace

fw::Result<std::int64_t> sSignInRewardDetails::Create(const fw::Ctx& ctx,
                                                      const model::SignInRewardDetail& in) const {
  FW_TRY(RequireQuantity(in));
  auto id = dao::SignInRewardDetails.Ctx(ctx).Insert(Columns(in));
  if (!id) return fw::Fail(CreateFailed());
  return *id;
}

fw::Result<model::SignInRewardDetailDeleteOut> sSignInRewardDetails::Delete(
    const fw::Ctx& ctx, const model::SignInRewardDetailDeleteIn& in) const {
  // No existence check: an unknown id deletes nothing and still succeeds.
  auto deleted = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Delete();
  if (!deleted) return fw::Fail(DeleteFailed());
  return model::SignInRewardDetailDeleteOut{.Success = true};
}

fw::Result<model::SignInRewardDetailGetOut> sSignInRewardDetails::Get(
    const fw::Ctx& ctx, const model::SignInRewardDetailGetIn& in) const {
  model::SignInRewardDetail detail;
  auto read = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Scan(detail);
  if (!read) {
    if (fw::db::IsNoRows(read.error())) return fw::Fail(NotFound());
    return fw::Fail(GetFailed());
  }
  return detail;
}

fw::Result<model::SignInRewardDetailListOut> sSignInRewardDetails::List(
    const fw::Ctx& ctx, const model::SignInRewardDetailListIn& in) const {
  const auto& details = dao::SignInRewardDetails.Columns();
  auto list = dao::SignInRewardDetails.Ctx(ctx)
                  .Where(details.RuleId, in.RuleId)
                  .OrderBy(details.DayNumber)
                  .OrderBy(details.Id)
                  .AllAs<model::SignInRewardDetail>();
  if (!list) return fw::Fail(ListFailed());
  return model::SignInRewardDetailListOut{.List = std::move(*list)};
}

fw::Result<model::SignInRewardDetailSetStatusOut> sSignInRewardDetails::SetStatus(
    const fw::Ctx& ctx, const model::SignInRewardDetailSetStatusIn& in) const {
  model::do_::SignInRewardDetails data;
  data.Status = in.Status;
  // No existence check: an unknown id changes nothing and still succeeds.
  auto updated = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) return fw::Fail(SetStatusFailed());
  return model::SignInRewardDetailSetStatusOut{.Success = true};
}

fw::Status sSignInRewardDetails::Update(const fw::Ctx& ctx,
                                        const model::SignInRewardDetail& in) const {
  FW_TRY(RequireQuantity(in));
  // No existence check: an unknown id changes nothing and still succeeds.
  auto updated = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Update(Columns(in));
  if (!updated) return fw::Fail(UpdateFailed());
  return fw::Ok();
}

}  // namespace logic
