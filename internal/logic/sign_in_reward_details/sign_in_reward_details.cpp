/*
 * Keeps the rows that say what each day of a sign-in rule's cycle pays. Create and Update take the
 * same path: the quantity check, then Fits on the mapped columns, then the write. An error of
 * those two checks reaches the caller as it is, whereas a failed statement is replaced by the code
 * of the operation.
 */
#include "internal/logic/sign_in_reward_details/sign_in_reward_details.h"

#include <string>

#include "framework/db/db.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/model/do/sign_in_reward_details.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// A sign-in pays a detail's quantity as points earned, so it is never negative.
fw::Status RequireQuantity(const model::SignInRewardDetail& in) {
  // 0 is accepted: the details written along with a new rule start with that quantity.
  if (in.Quantity < 0) {
    return fw::Fail(
        fw::Error::Validation("quantity " + std::to_string(in.Quantity) + " is negative"));
  }
  return fw::Ok();
}

// The id is left out: an insert answers the new one, and Update picks its row by WherePri. Update
// sets all five columns from the input, so its caller has to supply the whole detail, not just the
// changed fields.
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
  FW_TRY(dao::SignInRewardDetails.Ctx(ctx).Fits(Columns(in)));
  auto id = dao::SignInRewardDetails.Ctx(ctx).Insert(Columns(in));
  if (!id) return fw::Fail(ecode::DetailCreateFailed);
  return *id;
}

fw::Result<model::SignInRewardDetailDeleteOut> sSignInRewardDetails::Delete(
    const fw::Ctx& ctx, const model::SignInRewardDetailDeleteIn& in) const {
  // No existence check: an unknown id deletes nothing and still succeeds.
  auto deleted = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Delete();
  if (!deleted) return fw::Fail(ecode::DetailDeleteFailed);
  return model::SignInRewardDetailDeleteOut{.Success = true};
}

fw::Result<model::SignInRewardDetailGetOut> sSignInRewardDetails::Get(
    const fw::Ctx& ctx, const model::SignInRewardDetailGetIn& in) const {
  model::SignInRewardDetail detail;
  auto read = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Scan(detail);
  if (!read) {
    // Scan reports a missing row as an error, so it has to be told apart here before the rest
    // counts as a failed read.
    if (fw::db::IsNoRows(read.error())) return fw::Fail(ecode::DetailNotFound);
    return fw::Fail(ecode::DetailGetFailed);
  }
  return detail;
}

// Answers the details of every status, in one unpaged list. Details of the same day follow one
// another by id, and a rule without details gives an empty list.
fw::Result<model::SignInRewardDetailListOut> sSignInRewardDetails::List(
    const fw::Ctx& ctx, const model::SignInRewardDetailListIn& in) const {
  const auto& details = dao::SignInRewardDetails.Columns();
  auto list = dao::SignInRewardDetails.Ctx(ctx)
                  .Where(details.RuleId, in.RuleId)
                  .OrderBy(details.DayNumber)
                  .OrderBy(details.Id)
                  .AllAs<model::SignInRewardDetail>();
  if (!list) return fw::Fail(ecode::DetailListFailed);
  return model::SignInRewardDetailListOut{.List = std::move(*list)};
}

fw::Result<model::SignInRewardDetailSetStatusOut> sSignInRewardDetails::SetStatus(
    const fw::Ctx& ctx, const model::SignInRewardDetailSetStatusIn& in) const {
  // Status is the one column set, so the rule, day, reward type and quantity stay as stored, and
  // the quantity check is not needed.
  model::do_::SignInRewardDetails data;
  data.Status = in.Status;
  // No existence check: an unknown id changes nothing and still succeeds.
  auto updated = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) return fw::Fail(ecode::DetailSetStatusFailed);
  return model::SignInRewardDetailSetStatusOut{.Success = true};
}

fw::Status sSignInRewardDetails::Update(const fw::Ctx& ctx,
                                        const model::SignInRewardDetail& in) const {
  FW_TRY(RequireQuantity(in));
  FW_TRY(dao::SignInRewardDetails.Ctx(ctx).Fits(Columns(in)));
  // No existence check: an unknown id changes nothing and still succeeds.
  auto updated = dao::SignInRewardDetails.Ctx(ctx).WherePri(in.Id).Update(Columns(in));
  if (!updated) return fw::Fail(ecode::DetailUpdateFailed);
  return fw::Ok();
}

}  // namespace logic
