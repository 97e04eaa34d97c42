// The two reader routes: GET /activity/sign lists the days of the offered rule (the active rule
// created last) with the caller's claims, for guests too; POST /activity/sign signs the caller in
// and answers false for a repeat. Failures of the list reach the envelope as raw errors.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/api/accounts.h"
#include "tests/signin/sign_in_env.h"

namespace signin_test {
namespace {

using api_test::Bearer;
using api_test::Client;
using nlohmann::json;

class SignRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { token_ = api_test::ReaderToken("signin-routes@example.com"); }
  static std::int64_t Reader() {
    return Scalar("SELECT id FROM users WHERE email = 'signin-routes@example.com'");
  }
  static json List(const test_support::HeaderList& headers = {}) {
    auto res = Client().Get("/activity/sign", headers);
    EXPECT_EQ(res.status, 200) << res.body;
    return res.json;
  }
  static json Sign(std::int64_t rule, std::int64_t detail,
                   const test_support::HeaderList& headers) {
    return Client()
        .Post("/activity/sign", {{"ruleId", rule}, {"rewardDetailId", detail}}, headers)
        .json;
  }
  // isClaimed of each listed detail, by id.
  static std::map<std::int64_t, bool> Claims(const json& answer) {
    std::map<std::int64_t, bool> out;
    for (const auto& item : answer["data"]["list"]) {
      out[item["id"].get<std::int64_t>()] = item["isClaimed"].get<bool>();
    }
    return out;
  }
  static inline std::string token_;
};

TEST_F(SignRoutes, ListShowsTheOfferedRuleAndTheReadersClaimsForGood) {
  const auto old_rule = AddRule("routes-old", 1, /*age_days=*/2);
  AddDetail(old_rule, 1, 9);
  const auto rule = AddRule("routes", 1);
  const auto day1 = AddDetail(rule, 1, 3);
  const auto day2 = AddDetail(rule, 2, 6, /*status=*/1);

  auto guest = List();
  ASSERT_EQ(guest["code"], 0) << guest.dump();
  ASSERT_EQ(guest["data"]["list"].size(), 2u);
  const auto& first = guest["data"]["list"][0];
  EXPECT_EQ(first["id"], day1);
  EXPECT_EQ(first["ruleId"], rule);
  EXPECT_EQ(first["dayNumber"], 1);
  EXPECT_EQ(first["quantity"], 3);
  EXPECT_EQ(first["isClaimed"], false);
  EXPECT_FALSE(guest["data"].contains("id"));  // the rule's id travels as each item's ruleId

  // A claim of an older rule, even one naming a detail of the offered rule, marks nothing.
  Insert(
      "INSERT INTO user_sign_in_logs (user_id, rule_id, reward_detail_id, sign_in_date, quantity, "
      "status) VALUES (?, ?, ?, '2026-01-01 08:00:00', 0, 1)",
      {Reader(), old_rule, day2});
  auto signed_in = Sign(rule, day1, Bearer(token_));
  ASSERT_EQ(signed_in["code"], 0) << signed_in.dump();
  EXPECT_EQ(signed_in["data"]["success"], true);
  auto again = Sign(rule, day2, Bearer(token_));
  ASSERT_EQ(again["code"], 0) << again.dump();
  EXPECT_EQ(again["data"]["success"], false);
  EXPECT_EQ(Points(Reader()), 3);

  auto mine = Claims(List(Bearer(token_)));
  EXPECT_EQ(mine, (std::map<std::int64_t, bool>{{day1, true}, {day2, false}}));
  EXPECT_EQ(Claims(List()), (std::map<std::int64_t, bool>{{day1, false}, {day2, false}}));
  // A claim counts for good: a sign-in row of an earlier date still marks its detail.
  Rows(
      "UPDATE user_sign_in_logs SET sign_in_date = '2025-06-01 08:00:00' WHERE user_id = ? AND "
      "rule_id = ?",
      {Reader(), rule});
  EXPECT_EQ(Claims(List(Bearer(token_)))[day1], true);
  ExpectLedgerClean();
}

// The active rule created last is offered, whatever its start date; of two created in the same
// second the higher id. Inactive and deleted rules are never offered.
TEST_F(SignRoutes, OfferedRuleIsTheActiveOneCreatedLast) {
  const auto newest = AddRule("routes-newest", 1);
  AddDetail(newest, 1, 1);
  const auto older_higher_id = AddRule("routes-older", 1, /*age_days=*/1);
  AddDetail(older_higher_id, 1, 1);
  const auto inactive = AddRule("routes-inactive", 0);
  AddDetail(inactive, 1, 1);
  EXPECT_EQ(List()["data"]["list"][0]["ruleId"], newest);

  Rows(
      "UPDATE sign_in_reward_rules SET created_at = '2030-01-01 00:00:00', start_date = "
      "'2031-01-01 00:00:00' WHERE id IN (?, ?)",
      {newest, older_higher_id});
  EXPECT_EQ(List()["data"]["list"][0]["ruleId"], older_higher_id);
  Rows("UPDATE sign_in_reward_rules SET deleted_at = UTC_TIMESTAMP() WHERE id = ?",
       {older_higher_id});
  EXPECT_EQ(List()["data"]["list"][0]["ruleId"], newest);

  // A rule without details lists nothing: the list is null.
  const auto bare = AddRule("routes-bare", 1);
  Rows("UPDATE sign_in_reward_rules SET created_at = '2030-01-02 00:00:00' WHERE id = ?", {bare});
  auto empty = List(Bearer(token_));
  EXPECT_EQ(empty["code"], 0) << empty.dump();
  EXPECT_TRUE(empty["data"]["list"].is_null()) << empty.dump();
  Rows(
      "UPDATE sign_in_reward_rules SET created_at = UTC_TIMESTAMP() - INTERVAL 3 DAY WHERE "
      "created_at >= '2030-01-01 00:00:00'");
}

// With no active rule the list fails for everyone with the database layer's no-row error, which
// the envelope shows as a raw server error.
TEST_F(SignRoutes, NoActiveRuleFailsTheListForEveryone) {
  const auto kept = AddRule("routes-kept", 1);
  Rows("UPDATE sign_in_reward_rules SET status = 5 WHERE status = 1");
  for (const auto& headers : {test_support::HeaderList{}, Bearer(token_)}) {
    auto res = List(headers);
    EXPECT_EQ(res["code"], 52) << res.dump();
    EXPECT_TRUE(res["data"].is_null());
  }
  Rows("UPDATE sign_in_reward_rules SET status = 1 WHERE id = ?", {kept});
  EXPECT_EQ(List()["code"], 0);
}

TEST_F(SignRoutes, SignInRefusals) {
  const auto rule = AddRule("routes-refusals", 1);
  const auto detail = AddDetail(rule, 1, 2);
  const auto other = AddRule("routes-refusals-other", 1);

  // Guests may not sign in.
  EXPECT_EQ(Sign(rule, detail, {})["code"], 7);
  // Both fields are required.
  auto missing = Client().Post("/activity/sign", {{"ruleId", rule}}, Bearer(token_));
  EXPECT_EQ(missing.json["code"], 51) << missing.body;
  // A detail of another rule: the bare code and its text, nothing written.
  const auto before = SignIns(Reader());
  auto headers = Bearer(token_);
  headers.emplace_back("Accept-Language", "en-US");
  auto refused = Sign(other, detail, headers);
  EXPECT_EQ(refused["code"], 10015) << refused.dump();
  EXPECT_EQ(refused["message"], "Sign-in reward detail not found");
  EXPECT_TRUE(refused["data"].is_null());
  EXPECT_EQ(SignIns(Reader()), before);
  // An administrator's token reaches the route but names no reader: nothing is written.
  const auto admin = api_test::AdminToken("signin-admin");
  auto by_admin = Sign(rule, detail, Bearer(admin));
  EXPECT_EQ(by_admin["code"], 10013) << by_admin.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_sign_in_logs WHERE rule_id = ?", {rule}), 0);
  ExpectLedgerClean();
}

}  // namespace
}  // namespace signin_test
