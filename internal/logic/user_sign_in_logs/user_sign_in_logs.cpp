#include "internal/logic/user_sign_in_logs/user_sign_in_logs.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "framework/db/db.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/dao/sign_in_reward_rules.h"
#include "internal/dao/user_sign_in_logs.h"
#include "internal/logic/ledger/ledger.h"
#include "internal/model/do/user_sign_in_logs.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

constexpr std::int64_t kRuleActive = 1;
constexpr std::int64_t kSignedIn = 1;
constexpr const char* kSignInRewardText = "签到奖励";

// The claimed detail: its reward.
struct Claimed {
  std::int64_t Id = 0;
  std::int64_t Quantity = 0;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::SignInRewardDetailsColumns::Id, &Claimed::Id),
                      fw::db::Col(model::SignInRewardDetailsColumns::Quantity, &Claimed::Quantity)};
  }
};

// The detail the reader claims, which must be a live detail of the live, active rule the request
// names: a detail alone would let any rule id, even an unknown, deleted or inactive one, pay again
// on the same date. Which detail of the rule is claimed stays the client's choice.
fw::Result<Claimed> ClaimedDetail(const fw::Ctx& ctx, const model::UserSignInLogSignIn& in) {
  const auto& details = dao::SignInRewardDetails.Columns();
  auto detail = dao::SignInRewardDetails.Ctx(ctx)
                    .WherePri(in.RewardDetailId)
                    .Where(details.RuleId, in.RuleId)
                    .OneAs<Claimed>();
  if (!detail) return fw::Fail(ecode::SignInDetailQueryFailed);
  if (!*detail) return fw::Fail(ecode::SignInDetailNotFound);
  auto rule = dao::SignInRewardRules.Ctx(ctx)
                  .WherePri(in.RuleId)
                  .Where(dao::SignInRewardRules.Columns().Status, kRuleActive)
                  .Exists();
  if (!rule) return fw::Fail(ecode::SignInDetailQueryFailed);
  if (!*rule) return fw::Fail(ecode::SignInDetailNotFound);
  return **detail;
}

}  // namespace

fw::Result<model::UserSignInLogSignOut> sUserSignInLogs::Sign(
    const fw::Ctx& ctx, const model::UserSignInLogSignIn& in) const {
  auto claimed = ClaimedDetail(ctx, in);
  if (!claimed) return fw::Fail(claimed.error());
  const std::int64_t reward = claimed->Quantity;
  // An earning is zero or positive; a negative quantity (never accepted by the back office)
  // would take points away under the sign-in's name.
  if (reward < 0) {
    spdlog::error("sign-in reward detail {} holds a negative quantity {}", claimed->Id, reward);
    return fw::Fail(ecode::SignInPointsUpdateFailed);
  }

  const std::string signed_at = zone_.LocalDateTime(in.SignInDate);
  const ledger::Entry earning{.reader = in.UserId,
                              .direction = ledger::Direction::kEarn,
                              .points = static_cast<std::uint64_t>(reward),
                              .description = kSignInRewardText};
  // A reader without a live row gets nothing.
  const ledger::Answers answers{.update_failed = ecode::SignInPointsUpdateFailed,
                                .reader_gone = ecode::SignInPointsUpdateFailed,
                                .insufficient = ecode::SignInPointsUpdateFailed,
                                .record_failed = ecode::SignInPointsLogFailed};
  bool signed_before = false;
  auto done = dao::UserSignInLogs.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    signed_before = false;  // a rerun after a conflict starts afresh
    // The balance first, as every move of points: its statement locks the reader's row, so
    // sign-ins of one reader run this unit one after the other, across server processes too,
    // and the duplicate test below sees what the previous one committed.
    auto moved =
        ledger::Move(tx, earning, answers, [&](const fw::Ctx& unit) -> fw::Result<std::int64_t> {
          // One paid sign-in per reader, rule and calendar date of the sign-in zone: a later one
          // rolls the unit back (the raise with it) and answers false.
          const auto& logs = dao::UserSignInLogs.Columns();
          auto earlier = dao::UserSignInLogs.Ctx(unit)
                             .Where(logs.UserId, in.UserId)
                             .Where(logs.RuleId, in.RuleId)
                             .WhereGTE(logs.SignInDate, zone_.DayStart(in.SignInDate))
                             .WhereLT(logs.SignInDate, zone_.NextDayStart(in.SignInDate))
                             .Count();
          if (!earlier) return fw::Fail(ecode::SignInLogQueryFailed);
          if (*earlier > 0) {
            signed_before = true;
            return fw::Fail(ecode::SignInLogCreateFailed);
          }
          // The sign-in row, which the ledger row points at.
          model::do_::UserSignInLogs row;
          row.UserId = in.UserId;
          row.RuleId = in.RuleId;
          row.RewardDetailId = in.RewardDetailId;
          row.SignInDate = signed_at;
          row.Quantity = reward;
          row.Status = kSignedIn;
          auto log = dao::UserSignInLogs.Ctx(unit).Insert(row);
          if (!log) {
            // The unique key over reader, rule and date among live rows: a sign-in of that date
            // is already recorded.
            signed_before = fw::db::IsDuplicateKey(log.error());
            return fw::Fail(ecode::SignInLogCreateFailed);
          }
          return *log;
        });
    if (!moved) return fw::Fail(moved.error().answer);
    return fw::Ok();
  });
  if (!done && signed_before) return model::UserSignInLogSignOut{.Success = false};
  if (!done) {
    // Coded failures of the unit, and a commit without an answer (code 53: it may have paid),
    // are answered as they are. Otherwise the begin, commit or rollback itself failed, or
    // conflicts outlasted the retries: nothing stays written.
    fw::Error answer = ecode::CodedOr(done.error(), ecode::SignInPointsUpdateFailed);
    if (answer.code() != done.error().code()) {
      spdlog::error("sign-in of user {} failed: {}", in.UserId, done.error().What());
    }
    return fw::Fail(std::move(answer));
  }
  return model::UserSignInLogSignOut{.Success = true};
}

}  // namespace logic
