// The daily sign-in through the service, with the clock chosen by the test: one payment per
// reader, rule and calendar date of the sign-in zone, also under 20 simultaneous requests; the
// next date pays again; a claim must name a live detail of a live, active rule; a reward of 0
// still writes its ledger row; and the ledger audit stays clean after every race.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "internal/logic/user_sign_in_logs/user_sign_in_logs.h"
#include "tests/signin/sign_in_env.h"

namespace signin_test {
namespace {

using std::chrono::system_clock;

logic::SignInZone Zone(const char* text) {
  auto zone = logic::SignInZone::Parse(text);
  EXPECT_TRUE(zone.has_value()) << text;
  return zone.value_or(logic::SignInZone());
}

const service::IUserSignInLogs& AppService() {
  return State().app->services().UserSignInLogs();
}

model::UserSignInLogSignIn Claim(std::int64_t user, std::int64_t rule, std::int64_t detail,
                                 system_clock::time_point at) {
  return {.UserId = user, .RuleId = rule, .RewardDetailId = detail, .SignInDate = at};
}

TEST(SignInZone, ReadsUtcAndFixedOffsetsOnly) {
  struct Case {
    const char* text;
    bool ok;
    int minutes;
  };
  const Case cases[] = {
      {"UTC", true, 0},      {"Z", true, 0},
      {"+08:00", true, 480}, {"-05:30", true, -330},
      {"+14:00", true, 840}, {"-00:00", true, 0},
      {"", false, 0},        {"+8", false, 0},
      {"08:00", false, 0},   {"+0800", false, 0},
      {"+14:30", false, 0},  {"+15:00", false, 0},
      {"+08:60", false, 0},  {"Asia/Shanghai", false, 0},
      {"utc", false, 0},
  };
  for (const auto& c : cases) {
    auto zone = logic::SignInZone::Parse(c.text);
    EXPECT_EQ(zone.has_value(), c.ok) << c.text;
    if (zone) {
      EXPECT_EQ(zone->offset().count(), c.minutes) << c.text;
    } else {
      EXPECT_NE(zone.error().What().find("activity.signInZone"), std::string::npos);
    }
  }
}

TEST(SignInZone, CalendarDateOfAnInstant) {
  const auto before = At(2026, 2, 28, 15, 59, 59);  // 23:59:59 of 28 Feb at +08:00
  const auto after = At(2026, 2, 28, 16, 0, 0);     // 00:00:00 of 1 Mar at +08:00
  const auto east = Zone("+08:00");
  EXPECT_EQ(east.LocalDateTime(before), "2026-02-28 23:59:59");
  EXPECT_EQ(east.DayStart(before), "2026-02-28 00:00:00");
  EXPECT_EQ(east.NextDayStart(before), "2026-03-01 00:00:00");
  EXPECT_EQ(east.LocalDateTime(after), "2026-03-01 00:00:00");
  EXPECT_EQ(east.DayStart(after), "2026-03-01 00:00:00");
  const auto west = Zone("-05:30");
  EXPECT_EQ(west.LocalDateTime(At(2026, 1, 1, 3, 0, 0)), "2025-12-31 21:30:00");
  EXPECT_EQ(west.NextDayStart(At(2026, 1, 1, 3, 0, 0)), "2026-01-01 00:00:00");
  EXPECT_EQ(logic::SignInZone().LocalDateTime(after + std::chrono::milliseconds(999)),
            "2026-02-28 16:00:00");
}

class SignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rule_ = AddRule("sign", 1);
    detail_ = AddDetail(rule_, 1, 5);
  }
  std::int64_t rule_ = 0;
  std::int64_t detail_ = 0;
};

// The first sign-in pays the detail's quantity: one sign-in row, one ledger row pointing at it
// with the earning's type and text, and the balance raised; a second one on the same date
// answers false and writes nothing.
TEST_F(SignTest, FirstSignInOfTheDatePaysAndTheSecondWritesNothing) {
  const auto user = AddReader();
  const auto at = At(2026, 4, 10, 9, 30, 15);
  auto first = AppService().Sign(api_test::Db(), Claim(user, rule_, detail_, at));
  ASSERT_TRUE(first.has_value()) << first.error().What();
  EXPECT_TRUE(first->Success);

  auto rows = Rows(
      "SELECT id, rule_id, reward_detail_id, sign_in_date, quantity, status FROM user_sign_in_logs "
      "WHERE user_id = ?",
      {user});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Int("rule_id"), rule_);
  EXPECT_EQ(rows[0].Int("reward_detail_id"), detail_);
  EXPECT_EQ(rows[0].Text("sign_in_date"), "2026-04-10 09:30:15");
  EXPECT_EQ(rows[0].Int("quantity"), 5);
  EXPECT_EQ(rows[0].Int("status"), 1);
  auto ledger = Rows(
      "SELECT change_type, points_change, related_order_id, description FROM user_points_logs "
      "WHERE user_id = ?",
      {user});
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].Int("change_type"), 2);
  EXPECT_EQ(ledger[0].Int("points_change"), 5);
  EXPECT_EQ(ledger[0].Int("related_order_id"), rows[0].Int("id"));
  EXPECT_EQ(ledger[0].Text("description"), "签到奖励");
  EXPECT_EQ(Points(user), 5);

  // Later the same date, even with another detail of the rule.
  const auto other = AddDetail(rule_, 2, 50);
  auto again =
      AppService().Sign(api_test::Db(), Claim(user, rule_, other, at + std::chrono::hours(10)));
  ASSERT_TRUE(again.has_value()) << again.error().What();
  EXPECT_FALSE(again->Success);
  EXPECT_EQ(SignIns(user), 1);
  EXPECT_EQ(LedgerRows(user), 1);
  EXPECT_EQ(Points(user), 5);

  // Another active rule the same date is another sign-in.
  const auto second_rule = AddRule("second", 1);
  const auto second_detail = AddDetail(second_rule, 1, 3);
  auto twice = AppService().Sign(api_test::Db(), Claim(user, second_rule, second_detail, at));
  ASSERT_TRUE(twice.has_value()) << twice.error().What();
  EXPECT_TRUE(twice->Success);
  EXPECT_EQ(Points(user), 8);
  ExpectLedgerClean();
}

// Calendar dates are those of the configured zone: at +08:00, 15:59:59 and 16:00:00 UTC fall on
// two dates and both pay; in UTC they fall on one date and the second does not.
TEST_F(SignTest, MidnightOfTheSignInZoneStartsTheNextDate) {
  const auto before = At(2026, 5, 31, 15, 59, 59);
  const auto after = At(2026, 5, 31, 16, 0, 0);
  const logic::sUserSignInLogs east(Zone("+08:00"));
  const auto user = AddReader();
  for (auto at : {before, after}) {
    auto got = east.Sign(api_test::Db(), Claim(user, rule_, detail_, at));
    ASSERT_TRUE(got.has_value()) << got.error().What();
    EXPECT_TRUE(got->Success);
  }
  auto later =
      east.Sign(api_test::Db(), Claim(user, rule_, detail_, after + std::chrono::hours(7)));
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(later->Success);
  auto dates =
      Rows("SELECT sign_in_date FROM user_sign_in_logs WHERE user_id = ? ORDER BY id", {user});
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[0].Text("sign_in_date"), "2026-05-31 23:59:59");
  EXPECT_EQ(dates[1].Text("sign_in_date"), "2026-06-01 00:00:00");
  EXPECT_EQ(Points(user), 10);

  // The application's service runs in UTC (the default).
  const auto utc_user = AddReader();
  auto first = AppService().Sign(api_test::Db(), Claim(utc_user, rule_, detail_, before));
  auto second = AppService().Sign(api_test::Db(), Claim(utc_user, rule_, detail_, after));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_TRUE(first->Success);
  EXPECT_FALSE(second->Success);
  auto next_day =
      AppService().Sign(api_test::Db(), Claim(utc_user, rule_, detail_, At(2026, 6, 1, 0, 0, 0)));
  ASSERT_TRUE(next_day.has_value());
  EXPECT_TRUE(next_day->Success);
  EXPECT_EQ(Points(utc_user), 10);
  ExpectLedgerClean();
}

// 20 sign-ins of one reader for one rule and date at once pay once, on the first day and again
// on the next date.
TEST_F(SignTest, TwentySimultaneousSignInsPayOnce) {
  constexpr int kCopies = 20;
  const auto user = AddReader();
  const system_clock::time_point days[] = {At(2026, 7, 1, 8, 0, 0), At(2026, 7, 2, 8, 0, 0)};
  std::int64_t expected = 0;
  for (auto day : days) {
    std::latch start(kCopies);
    std::atomic<int> paid{0};
    std::atomic<int> repeated{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCopies; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto got =
            AppService().Sign(Wide(), Claim(user, rule_, detail_, day + std::chrono::seconds(i)));
        if (!got) {
          ADD_FAILURE() << got.error().What();
        } else if (got->Success) {
          ++paid;
        } else {
          ++repeated;
        }
      });
    }
    for (auto& t : threads) t.join();
    expected += 5;
    EXPECT_EQ(paid.load(), 1);
    EXPECT_EQ(repeated.load(), kCopies - 1);
    EXPECT_EQ(Points(user), expected);
    EXPECT_EQ(SignIns(user), expected / 5);
    EXPECT_EQ(LedgerRows(user), expected / 5);
    ExpectLedgerClean();
  }
}

// The unique key over reader, rule and date among live rows stands behind the check: a second
// live row of the same date is refused by the database itself, a deleted one does not count.
TEST_F(SignTest, UniqueKeyHoldsOneLiveSignInPerDate) {
  const auto user = AddReader();
  const std::string insert =
      "INSERT INTO user_sign_in_logs (user_id, rule_id, reward_detail_id, sign_in_date, quantity, "
      "status) VALUES (?, ?, ?, ?, 0, 1)";
  const std::vector<fw::db::Value> row = {user, rule_, detail_, std::string("2026-08-01 10:00:00")};
  ASSERT_TRUE(State().database->Execute(insert, row).has_value());
  auto twin =
      State().database->Execute(insert, {user, rule_, detail_, std::string("2026-08-01 23:00:00")});
  ASSERT_FALSE(twin.has_value());
  EXPECT_TRUE(fw::db::IsDuplicateKey(twin.error())) << twin.error().What();
  Rows("UPDATE user_sign_in_logs SET deleted_at = UTC_TIMESTAMP() WHERE user_id = ?", {user});
  // The deleted row no longer counts: the date pays.
  auto got =
      AppService().Sign(api_test::Db(), Claim(user, rule_, detail_, At(2026, 8, 1, 12, 0, 0)));
  ASSERT_TRUE(got.has_value()) << got.error().What();
  EXPECT_TRUE(got->Success);
  EXPECT_EQ(Points(user), 5);
  ExpectLedgerClean();
}

// A claim must name a live detail of the live, active rule it names; anything else is code 10015
// and writes nothing. (Paying any detail under any rule id would let a reader collect again and
// again on one date by sending new rule ids.)
TEST_F(SignTest, ClaimsOutsideALiveActiveRuleAreRefusedAndWriteNothing) {
  const auto inactive = AddRule("inactive", 0);
  const auto inactive_detail = AddDetail(inactive, 1, 7);
  const auto deleted = AddRule("deleted", 1);
  const auto deleted_rule_detail = AddDetail(deleted, 1, 7);
  Rows("UPDATE sign_in_reward_rules SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {deleted});
  const auto other = AddRule("other", 1);
  const auto other_detail = AddDetail(other, 1, 7);
  const auto gone_detail = AddDetail(rule_, 2, 7);
  Rows("UPDATE sign_in_reward_details SET deleted_at = UTC_TIMESTAMP() WHERE id = ?",
       {gone_detail});
  const auto unknown_rule = rule_ + 100000;
  const auto orphan_detail = AddDetail(unknown_rule, 1, 7);  // a detail whose rule never existed

  struct Case {
    const char* what;
    std::int64_t rule;
    std::int64_t detail;
  };
  const Case cases[] = {
      {"unknown rule", unknown_rule, orphan_detail},
      {"unknown rule, a detail of the active rule", unknown_rule, detail_},
      {"inactive rule", inactive, inactive_detail},
      {"deleted rule", deleted, deleted_rule_detail},
      {"detail of another rule", rule_, other_detail},
      {"deleted detail", rule_, gone_detail},
      {"unknown detail", rule_, detail_ + 100000},
  };
  const auto user = AddReader();
  const auto at = At(2026, 9, 1, 12, 0, 0);
  for (const auto& c : cases) {
    auto got = AppService().Sign(api_test::Db(), Claim(user, c.rule, c.detail, at));
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().code(), 10015) << c.what;
    EXPECT_EQ(got.error().message_key(), "sign_in_reward_detail_not_found") << c.what;
    EXPECT_TRUE(got.error().sub().empty()) << c.what;
  }
  EXPECT_EQ(SignIns(user), 0);
  EXPECT_EQ(LedgerRows(user), 0);
  EXPECT_EQ(Points(user), 0);

  // The client still chooses which detail of the rule it claims, inactive details included.
  const auto quiet = AddDetail(rule_, 3, 4, /*status=*/0);
  auto paid = AppService().Sign(api_test::Db(), Claim(user, rule_, quiet, at));
  ASSERT_TRUE(paid.has_value()) << paid.error().What();
  EXPECT_TRUE(paid->Success);
  EXPECT_EQ(Points(user), 4);
  ExpectLedgerClean();
}

// A reward of 0 writes the sign-in row and a ledger row of 0 and leaves the balance.
TEST_F(SignTest, QuantityZeroWritesALedgerRowOfZero) {
  const auto nothing = AddDetail(rule_, 4, 0);
  const auto user = AddReader();
  auto got =
      AppService().Sign(api_test::Db(), Claim(user, rule_, nothing, At(2026, 10, 1, 1, 0, 0)));
  ASSERT_TRUE(got.has_value()) << got.error().What();
  EXPECT_TRUE(got->Success);
  auto ledger = Rows(
      "SELECT l.change_type, l.points_change, l.description, s.quantity FROM user_points_logs l "
      "JOIN user_sign_in_logs s ON s.id = l.related_order_id WHERE l.user_id = ?",
      {user});
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].Int("change_type"), 2);
  EXPECT_EQ(ledger[0].Int("points_change"), 0);
  EXPECT_EQ(ledger[0].Text("description"), "签到奖励");
  EXPECT_EQ(ledger[0].Int("quantity"), 0);
  EXPECT_EQ(Points(user), 0);
  ExpectLedgerClean();
}

// Refusals that write nothing: a negative quantity (an earning never takes points away) and a
// reader without a live account (0 is what an administrator's token gives).
TEST_F(SignTest, NegativeRewardAndMissingReaderWriteNothing) {
  const auto negative = AddDetail(rule_, 5, -3);
  const auto user = AddReader();
  const auto at = At(2026, 11, 1, 1, 0, 0);
  auto refused = AppService().Sign(api_test::Db(), Claim(user, rule_, negative, at));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), 10013);
  EXPECT_EQ(SignIns(user), 0);
  EXPECT_EQ(LedgerRows(user), 0);

  const auto gone = AddReader();
  Rows("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});
  for (std::int64_t who : {gone, std::int64_t{0}}) {
    auto nobody = AppService().Sign(api_test::Db(), Claim(who, rule_, detail_, at));
    ASSERT_FALSE(nobody.has_value()) << who;
    EXPECT_EQ(nobody.error().code(), 10013) << who;
    EXPECT_EQ(SignIns(who), 0);
    EXPECT_EQ(LedgerRows(who), 0);
  }
  ExpectLedgerClean();
}

// The zone comes from activity.signInZone; one that cannot be read stops start-up.
TEST(SignInZoneSetting, ReadAtStartUp) {
  auto east = api_test::StartApp(api_test::TestLimits() + "activity:\n  signInZone: \"+08:00\"\n");
  ASSERT_NE(east, nullptr);
  const auto rule = AddRule("setting", 1);
  const auto detail = AddDetail(rule, 1, 2);
  const auto user = AddReader();
  for (auto at : {At(2026, 12, 1, 15, 59, 59), At(2026, 12, 1, 16, 0, 0)}) {
    auto got =
        east->services().UserSignInLogs().Sign(api_test::Db(), Claim(user, rule, detail, at));
    ASSERT_TRUE(got.has_value()) << got.error().What();
    EXPECT_TRUE(got->Success);
  }
  EXPECT_EQ(Points(user), 4);
  east->Stop();

  auto bad = cmd::App::Build(api_test::TestConfig(
      State().db, api_test::TestLimits() + "activity:\n  signInZone: \"CET\"\n"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().What().find("activity.signInZone"), std::string::npos);
  ExpectLedgerClean();
}

}  // namespace
}  // namespace signin_test
