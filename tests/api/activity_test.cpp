// Sign-in reward rules and details in the back office: rule creation with its generated
// details (one unit of work, one statement for the details), lenient dates, live-name
// uniqueness under concurrency, the bounds on cycle length and quantities, the detail
// operations' own codes, and path ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "tests/support/race.h"

namespace api_test {
namespace {

using nlohmann::json;

// Reads one integer from the first row; the query must name that column n. A failed query or an
// empty result fails the test and answers -1, which no count can equal. A COUNT without matches
// still yields a row and answers 0, while a lookup by name without a match answers -1.
std::int64_t Scalar(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto rows = State().database->Execute(sql, args);
  EXPECT_TRUE(rows.has_value() && !rows->rows.empty()) << sql;
  // The condition is tested again because EXPECT_TRUE records a failure but does not leave the
  // function, and rows[0] must not be read when there is none.
  return rows && !rows->rows.empty() ? rows->rows[0].Int("n") : -1;
}

// INSERT statements the database has run so far (every connection).
std::int64_t Inserts() {
  // Com_insert counts statements, not rows, and covers the whole server. Only the difference
  // between two readings means something, and only while nothing else inserts in between.
  auto rows = State().database->Execute("SHOW GLOBAL STATUS LIKE 'Com_insert'");
  EXPECT_TRUE(rows.has_value() && !rows->rows.empty());
  return rows && !rows->rows.empty() ? rows->rows[0].Int("Value") : -1;
}

// Each test starts with both sign-in reward tables empty, so it can compare absolute row counts.
// Add, Listed, Items and AddItem go through the HTTP API as an administrator, while IdOf and
// LiveCount read the table directly, which lets a test hold the API's answers against the stored
// rows. Tests name their rules and look the id up with IdOf.
class ActivityTest : public ::testing::Test {
 protected:
  // The rows are really removed, not marked as deleted, so counts that ignore deleted_at see this
  // test's rows alone. DELETE does not restart the id sequence, so tests must not expect
  // particular ids.
  void SetUp() override {
    Exec("DELETE FROM sign_in_reward_details");
    Exec("DELETE FROM sign_in_reward_rules");
  }
  // Builds a body with all five required fields, used for creating and for editing. The nested
  // braces become a JSON object because each inner pair starts with a string.
  static json Rule(const std::string& name, std::int64_t days,
                   const std::string& start = "2025-01-01", const std::string& end = "2025-12-31",
                   int status = 1) {
    return {{"ruleName", name},
            {"cycleDays", days},
            {"startDate", start},
            {"endDate", end},
            {"status", status}};
  }
  // Answers the response unchecked, so that tests of refusals can use it too.
  test_support::HttpResponse Add(const json& body) const {
    return Client().Post("/activity", body, Bearer(admin_));
  }
  // Sees live rules only and fails the test when there is none, so fetch the id before deleting or
  // renaming the rule. Live names are unique, so at most one row matches.
  std::int64_t IdOf(const std::string& name) const {
    return Scalar(
        "SELECT id AS n FROM sign_in_reward_rules WHERE rule_name = ? AND deleted_at IS NULL",
        {name});
  }
  // Use this instead of IdOf where a rule may be absent: it answers 0 without failing the test.
  static std::int64_t LiveCount(const std::string& name) {
    return Scalar(
        "SELECT COUNT(1) AS n FROM sign_in_reward_rules WHERE rule_name = ? AND deleted_at IS NULL",
        {name});
  }
  // The rule as the list shows it.
  json Listed(const std::string& name) const {
    // The name filter also matches parts of names, so the answer can hold other rules and the loop
    // picks the exact one. Only the page served without page and size parameters is searched.
    // Names such as "No start" contain a space and need the encoding.
    auto res = Client().Get("/activity?ruleName=" + test_support::UrlEncode(name), Bearer(admin_));
    EXPECT_EQ(res.json["code"], 0) << res.body;
    for (const auto& r : res.json["data"]["list"]) {
      if (r["ruleName"] == name) return r;
    }
    // The empty object lets the caller's field lookups yield null, so its comparisons fail
    // normally after this failure.
    ADD_FAILURE() << "rule " << name << " not listed: " << res.body;
    return json::object();
  }
  // The list is JSON null, not an empty array, when the rule has no details; callers test that
  // case with is_null().
  json Items(std::int64_t rule) const {
    auto res = Client().Get("/activity/items?ruleId=" + std::to_string(rule), Bearer(admin_));
    EXPECT_EQ(res.json["code"], 0) << res.body;
    return res.json["data"]["list"];
  }
  // The rule need not exist, since the service accepts a detail for an unknown rule id. Quantity
  // must not be negative.
  std::int64_t AddItem(std::int64_t rule, std::int64_t day, std::int64_t quantity) const {
    auto res = Client().Post("/activity/item",
                             {{"ruleId", rule},
                              {"dayNumber", day},
                              {"rewardType", 1},
                              {"quantity", quantity},
                              {"status", 1}},
                             Bearer(admin_));
    EXPECT_EQ(res.json["code"], 0) << res.body;
    EXPECT_EQ(res.json["data"]["success"], true);
    // If the data was null, the lookup of "success" above has already turned it into an object, so
    // value() answers 0 here instead of throwing.
    return res.json["data"].value("id", std::int64_t{0});
  }
  // The test framework builds a new fixture object for each test, so this logs in anew before
  // SetUp runs. The account itself is created just once.
  std::string admin_ = AdminToken();
};

TEST_F(ActivityTest, CreateWritesTheRuleAndOneDetailPerDayInOneStatement) {
  // The login took place while the fixture was built, so its statements lie before this reading.
  // One INSERT for the rule and one for the details give 2; a statement per day would give 1 + 7 =
  // 8.
  const auto before = Inserts();
  auto res = Add(Rule("Week", 7));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["success"], true);
  // The rule's INSERT and one INSERT of all seven details.
  EXPECT_EQ(Inserts() - before, 2);

  auto items = Items(IdOf("Week"));
  ASSERT_EQ(items.size(), 7u) << items.dump();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Index 0 must be day 1 and index 6 day 7, which also checks that the list is ordered by day.
    EXPECT_EQ(items[i]["dayNumber"], i + 1);
    EXPECT_EQ(items[i]["ruleId"], IdOf("Week"));
    EXPECT_EQ(items[i]["rewardType"], 1);
    EXPECT_EQ(items[i]["quantity"], 0);
    // Generated details start with status 0 and quantity 0 even though the rule itself was created
    // with status 1.
    EXPECT_EQ(items[i]["status"], 0);
    EXPECT_TRUE(items[i]["createdAt"].is_string());
    EXPECT_TRUE(items[i]["deletedAt"].is_null());
  }

  // A cycle of zero or fewer days is accepted and stored as given, but yields no details. The
  // number goes into the name because two live rules cannot share one.
  for (std::int64_t days : {0, -3}) {
    const std::string name = "Alone " + std::to_string(days);
    ASSERT_EQ(Add(Rule(name, days)).json["code"], 0);
    EXPECT_TRUE(Items(IdOf(name)).is_null());  // the rule alone
    EXPECT_EQ(Listed(name)["cycleDays"], days);
  }
}

// The bound is 366 days: 367 is refused and 366 passes. The value 2000000000 still fits a signed
// 32-bit integer, so its refusal comes from the bound and not from a number that cannot be read.
// The counts cover the whole tables, so a rule left behind without details would show as well.
TEST_F(ActivityTest, CycleLongerThanTheBoundIsRefusedBeforeAnythingIsWritten) {
  auto refused = Add(Rule("Too long", 367));
  EXPECT_EQ(refused.json["code"], 51) << refused.body;
  auto huge = Add(Rule("Huge", 2000000000));
  EXPECT_EQ(huge.json["code"], 51) << huge.body;
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_rules"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_details"), 0);

  ASSERT_EQ(Add(Rule("Year", 366)).json["code"], 0);
  EXPECT_EQ(
      Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_details WHERE rule_id = ?", {IdOf("Year")}),
      366);
}

TEST_F(ActivityTest, DatesAreReadLenientlyAndRoundTripUnshifted) {
  // A date without a time is stored as midnight, while a given time of day is kept.
  ASSERT_EQ(Add(Rule("Dates", 1, "2025-01-31", "2025-02-28 23:59:59")).json["code"], 0);
  auto rule = Listed("Dates");
  EXPECT_EQ(rule["startDate"], "2025-01-31 00:00:00");
  EXPECT_EQ(rule["endDate"], "2025-02-28 23:59:59");
  EXPECT_TRUE(rule["createdAt"].is_string());
  EXPECT_TRUE(rule["deletedAt"].is_null());

  // Text that holds no date: the rule is created without that date (empty text, not null).
  ASSERT_EQ(Add(Rule("No start", 1, "someday", "2025/3/4 5:06")).json["code"], 0);
  auto undated = Listed("No start");
  EXPECT_EQ(undated["startDate"], "");
  EXPECT_EQ(undated["endDate"], "2025-03-04 05:06:00");
  // The API shows an unset date as empty text, so the table is asked directly whether NULL was
  // stored.
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_rules WHERE rule_name = 'No start' "
                   "AND start_date IS NULL"),
            1);

  // A row written outside the service: unset dates are empty text, unset timestamps null.
  Exec("INSERT INTO sign_in_reward_rules (rule_name) VALUES ('Bare')");
  auto bare = Listed("Bare");
  EXPECT_EQ(bare["startDate"], "");
  EXPECT_EQ(bare["endDate"], "");
  EXPECT_TRUE(bare["createdAt"].is_null()) << bare.dump();
  EXPECT_TRUE(bare["updatedAt"].is_null());

  // On editing, text that is no date keeps the stored date; a date replaces it.
  const auto id = IdOf("Dates");
  // The offset in the new end date is dropped, not applied: 12:00 at +08:00 is kept as 12:00 and
  // does not become 04:00.
  auto edit =
      Client().Put("/activity/" + std::to_string(id),
                   Rule("Dates", 1, "a word", "2026-06-30T12:00:00+08:00", 2), Bearer(admin_));
  ASSERT_EQ(edit.json["code"], 0) << edit.body;
  rule = Listed("Dates");
  EXPECT_EQ(rule["startDate"], "2025-01-31 00:00:00");
  EXPECT_EQ(rule["endDate"], "2026-06-30 12:00:00");
  EXPECT_EQ(rule["status"], 2);
}

TEST_F(ActivityTest, NamesAreUniqueAmongLiveRules) {
  ASSERT_EQ(Add(Rule("Same", 1)).json["code"], 0);
  auto again = Add(Rule("Same", 3));
  EXPECT_EQ(again.json["code"], 4) << again.body;
  EXPECT_EQ(again.json["message"], "Rule name already exists");

  ASSERT_EQ(Add(Rule("Other", 1)).json["code"], 0);
  const auto same = IdOf("Same");
  auto put = [&](std::int64_t id, const std::string& name) {
    return Client().Put("/activity/" + std::to_string(id), Rule(name, 1), Bearer(admin_));
  };
  // Saving a rule under its present name must pass, so the uniqueness check has to leave out the
  // rule being edited.
  EXPECT_EQ(put(same, "Same").json["code"], 0);  // its own name
  auto taken = put(same, "Other");
  EXPECT_EQ(taken.json["code"], 4) << taken.body;
  EXPECT_EQ(taken.json["message"], "Rule name already exists");

  // A deleted rule's name can be used again.
  ASSERT_EQ(
      Client().Delete("/activity/" + std::to_string(IdOf("Other")), Bearer(admin_)).json["code"],
      0);
  EXPECT_EQ(Add(Rule("Other", 2)).json["code"], 0);
  // The name is taken again, now by the rule just created, so the rename is refused as before.
  EXPECT_EQ(put(same, "Other").json["code"], 4);
}

TEST_F(ActivityTest, ConcurrentCreatesOfOneNameLeaveOneLiveRule) {
  // All 20 requests carry the same body, so the index is ignored. With a cycle of 5 days the
  // details must total 5; 10 would mean that a refused request had left its details behind.
  test_support::ExpectOneWinner(
      test_support::RunAtOnce(20, [&](int) { return Add(Rule("Race", 5)); }), 4,
      "Rule name already exists");
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_rules WHERE rule_name = 'Race' AND "
                   "deleted_at IS NULL"),
            1);
  // The losers wrote no details of their own.
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_details"), 5);
}

TEST_F(ActivityTest, RuleListFiltersPagesAndOrdersNewestFirst) {
  // A cycle of 0 keeps details out of this test. The order of creation is alpha, beta, gamma, off,
  // so the list runs from off down to alpha.
  for (const char* name : {"alpha", "beta", "gamma"}) ASSERT_EQ(Add(Rule(name, 0)).json["code"], 0);
  ASSERT_EQ(Add(Rule("off", 0, "2025-01-01", "2025-01-02", 2)).json["code"], 0);

  auto all = Client().Get("/activity", Bearer(admin_));
  ASSERT_EQ(all.json["code"], 0) << all.body;
  EXPECT_EQ(all.json["data"]["total"], 4);
  ASSERT_EQ(all.json["data"]["list"].size(), 4u);
  EXPECT_EQ(all.json["data"]["list"][0]["ruleName"], "off");
  EXPECT_EQ(all.json["data"]["list"][3]["ruleName"], "alpha");

  // Page 2 of size 3 skips (2 - 1) * 3 = 3 rules and leaves alpha. The total still counts all four
  // matches, not the rows on the page.
  auto page = Client().Get("/activity?page=2&size=3", Bearer(admin_));
  EXPECT_EQ(page.json["data"]["total"], 4);
  ASSERT_EQ(page.json["data"]["list"].size(), 1u);
  EXPECT_EQ(page.json["data"]["list"][0]["ruleName"], "alpha");

  EXPECT_EQ(Client().Get("/activity?status=2", Bearer(admin_)).json["data"]["total"], 1);
  // The filter finds the text anywhere in the name: alpha, beta and gamma contain an "a", off does
  // not.
  EXPECT_EQ(Client().Get("/activity?ruleName=a", Bearer(admin_)).json["data"]["total"], 3);
  // "_" stays a wildcard: every non-empty name matches.
  EXPECT_EQ(Client().Get("/activity?ruleName=_", Bearer(admin_)).json["data"]["total"], 4);

  auto none = Client().Get("/activity?ruleName=zzz", Bearer(admin_));
  EXPECT_EQ(none.json["data"]["total"], 0);
  EXPECT_TRUE(none.json["data"]["list"].is_null()) << none.body;
}

TEST_F(ActivityTest, EditDeleteAndStatusOfRules) {
  ASSERT_EQ(Add(Rule("Cycle", 7)).json["code"], 0);
  const auto id = IdOf("Cycle");
  const std::string path = "/activity/" + std::to_string(id);

  // A longer cycle leaves the seven details alone.
  ASSERT_EQ(Client().Put(path, Rule("Cycle", 10), Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Listed("Cycle")["cycleDays"], 10);
  EXPECT_EQ(Items(id).size(), 7u);

  // Status is stored as sent; 5 is accepted although the other rules here use 1 and 2.
  ASSERT_EQ(Client().Patch(path + "/status", {{"status", 5}}, Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Listed("Cycle")["status"], 5);

  // Deleting the rule leaves its details listed.
  ASSERT_EQ(Client().Delete(path, Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Items(id).size(), 7u);

  // Unknown or deleted rules answer NotFound.
  for (std::int64_t target : {id, std::int64_t{987654}}) {
    const std::string p = "/activity/" + std::to_string(target);
    // The three requests are sent while the list is built, before the loop body checks the first
    // answer. "X" is the name of no live rule, so the edit cannot be refused for a duplicate name
    // instead of the missing rule.
    for (const auto& res :
         {Client().Put(p, Rule("X", 1), Bearer(admin_)), Client().Delete(p, Bearer(admin_)),
          Client().Patch(p + "/status", {{"status", 1}}, Bearer(admin_))}) {
      EXPECT_EQ(res.json["code"], 1003) << res.body;
      EXPECT_EQ(res.json["message"], "Sign-in reward rule not found");
    }
  }
}

TEST_F(ActivityTest, RequiredFieldsAreChecked) {
  auto body = Rule("Req", 1);
  for (const char* key : {"ruleName", "cycleDays", "startDate", "endDate", "status"}) {
    // A fresh copy loses just one field each time, so a refusal can be put down to that field.
    // Presence is what counts, not a non-zero value, since a cycleDays of 0 is valid.
    auto missing = body;
    missing.erase(key);
    EXPECT_EQ(Add(missing).json["code"], 51) << key;
  }
  EXPECT_EQ(Client().Get("/activity/items", Bearer(admin_)).json["code"], 51);
  EXPECT_EQ(Client().Post("/activity/item", {{"ruleId", 1}}, Bearer(admin_)).json["code"], 51);
}

TEST_F(ActivityTest, DetailsLiveApartFromTheirRule) {
  ASSERT_EQ(Add(Rule("Base", 2)).json["code"], 0);
  const auto rule = IdOf("Base");
  // A second detail for one day, and a detail of a rule that does not exist.
  const auto extra = AddItem(rule, 2, 30);
  EXPECT_GT(extra, 0);
  EXPECT_GT(AddItem(99999, 1, 5), 0);
  auto items = Items(rule);
  // The details are days 1, 2 and 2: the two generated ones and the extra one. Ordered by day,
  // both entries for day 2 follow the first.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["dayNumber"], 2);
  EXPECT_EQ(items[2]["dayNumber"], 2);

  const std::string path = "/activity/item/" + std::to_string(extra);
  auto got = Client().Get(path, Bearer(admin_));
  ASSERT_EQ(got.json["code"], 0) << got.body;
  EXPECT_EQ(got.json["data"]["id"], extra);  // the detail's fields at the top level
  EXPECT_EQ(got.json["data"]["quantity"], 30);
  EXPECT_EQ(got.json["data"]["ruleId"], rule);

  // Day 3 lies outside the rule's cycle of 2 days and is accepted. The zeros must be stored as
  // values and not taken for missing fields, so the quantity falls from 30 to 0.
  auto edit = Client().Put(
      path, {{"ruleId", rule}, {"dayNumber", 3}, {"rewardType", 2}, {"quantity", 0}, {"status", 0}},
      Bearer(admin_));
  ASSERT_EQ(edit.json["code"], 0) << edit.body;
  EXPECT_EQ(edit.json["data"]["success"], true);
  got = Client().Get(path, Bearer(admin_));
  EXPECT_EQ(got.json["data"]["dayNumber"], 3);
  EXPECT_EQ(got.json["data"]["rewardType"], 2);
  EXPECT_EQ(got.json["data"]["quantity"], 0);

  // A detail's status is not limited to 0 and 1 either.
  ASSERT_EQ(Client().Patch(path + "/status", {{"status", 9}}, Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Client().Get(path, Bearer(admin_)).json["data"]["status"], 9);

  ASSERT_EQ(Client().Delete(path, Bearer(admin_)).json["data"]["success"], true);
  auto gone = Client().Get(path, Bearer(admin_));
  EXPECT_EQ(gone.json["code"], 10006) << gone.body;
  EXPECT_EQ(gone.json["message"], "Sign-in reward detail not found");
  EXPECT_TRUE(gone.json["data"].is_null());
  EXPECT_EQ(Items(rule).size(), 2u);
  EXPECT_TRUE(Items(424242).is_null());
}

// Editing, deleting and setting the status of a detail report success even when no row has that
// id; only reading it answers 10006. The final count shows that the edit did not create the row.
TEST_F(ActivityTest, UnknownDetailIdsSucceedExceptForGet) {
  const std::string path = "/activity/item/777777";
  auto edit = Client().Put(
      path, {{"ruleId", 1}, {"dayNumber", 1}, {"rewardType", 1}, {"quantity", 1}, {"status", 1}},
      Bearer(admin_));
  EXPECT_EQ(edit.json["code"], 0) << edit.body;
  EXPECT_EQ(Client().Delete(path, Bearer(admin_)).json["data"]["success"], true);
  EXPECT_EQ(Client().Patch(path + "/status", {{"status", 1}}, Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Client().Get(path, Bearer(admin_)).json["code"], 10006);
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_details"), 0);
}

TEST_F(ActivityTest, NegativeQuantitiesAreRefused) {
  auto add = Client().Post(
      "/activity/item",
      {{"ruleId", 1}, {"dayNumber", 1}, {"rewardType", 1}, {"quantity", -5}, {"status", 0}},
      Bearer(admin_));
  EXPECT_EQ(add.json["code"], 51) << add.body;
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_details"), 0);

  // The rule id 1 is arbitrary. The stored 10 must survive the refused edit.
  const auto id = AddItem(1, 1, 10);
  auto edit = Client().Put(
      "/activity/item/" + std::to_string(id),
      {{"ruleId", 1}, {"dayNumber", 1}, {"rewardType", 1}, {"quantity", -1}, {"status", 0}},
      Bearer(admin_));
  EXPECT_EQ(edit.json["code"], 51) << edit.body;
  EXPECT_EQ(Scalar("SELECT quantity AS n FROM sign_in_reward_details WHERE id = ?", {id}), 10);
}

// Each detail operation reports its own code when its statement fails (the table is briefly
// out of reach).
TEST_F(ActivityTest, DetailFailuresCarryTheirOwnCodes) {
  const auto id = AddItem(1, 1, 10);
  const std::string path = "/activity/item/" + std::to_string(id);
  const json item = {
      {"ruleId", 1}, {"dayNumber", 1}, {"rewardType", 1}, {"quantity", 1}, {"status", 1}};
  // Until the table is renamed back, statements on it fail. Keep anything that can leave the test
  // early out of this stretch, or later tests will find the table missing.
  Exec("RENAME TABLE sign_in_reward_details TO sign_in_reward_details_away");
  struct Case {
    const char* what;
    test_support::HttpResponse res;
    int code;
    const char* message;
  };
  // The six requests run while this vector is built, so the answers are complete before the table
  // returns. They are checked only afterwards, when a failing check can no longer leave the table
  // away.
  const std::vector<Case> cases = {
      {"create", Client().Post("/activity/item", item, Bearer(admin_)), 10001,
       "Sign-in reward detail creation failed"},
      {"update", Client().Put(path, item, Bearer(admin_)), 10002,
       "Sign-in reward detail update failed"},
      {"delete", Client().Delete(path, Bearer(admin_)), 10003,
       "Sign-in reward detail deletion failed"},
      {"get", Client().Get(path, Bearer(admin_)), 10004, "Sign-in reward detail query failed"},
      {"list", Client().Get("/activity/items?ruleId=1", Bearer(admin_)), 10005,
       "Sign-in reward detail query failed"},
      {"status", Client().Patch(path + "/status", {{"status", 2}}, Bearer(admin_)), 10007,
       "Sign-in reward detail update failed"},
  };
  Exec("RENAME TABLE sign_in_reward_details_away TO sign_in_reward_details");
  for (const auto& c : cases) {
    // Some operations share a message, such as get and list, so the code is what tells them apart.
    EXPECT_EQ(c.res.json["code"], c.code) << c.what << ": " << c.res.body;
    EXPECT_EQ(c.res.json["message"], c.message) << c.what;
    EXPECT_TRUE(c.res.json["data"].is_null()) << c.what;
  }
  // The stored quantity is 10 and the edit sent 1, so this shows that the failed edit and delete
  // left the row as it was.
  EXPECT_EQ(Client().Get(path, Bearer(admin_)).json["data"]["quantity"], 10);
}

// "/activity/sign" also fits "/activity/{id}": the id "sign" is no number, so the request fails
// validation and nothing is touched.
TEST_F(ActivityTest, SignIsNoRuleId) {
  ASSERT_EQ(Add(Rule("Kept", 3)).json["code"], 0);
  auto put = Client().Put("/activity/sign", Rule("Renamed", 1), Bearer(admin_));
  EXPECT_EQ(put.json["code"], 51) << put.body;
  auto del = Client().Delete("/activity/sign", Bearer(admin_));
  EXPECT_EQ(del.json["code"], 51) << del.body;
  auto patch = Client().Patch("/activity/sign/status", {{"status", 0}}, Bearer(admin_));
  EXPECT_EQ(patch.json["code"], 51) << patch.body;
  auto item = Client().Get("/activity/item/first", Bearer(admin_));
  EXPECT_EQ(item.json["code"], 51) << item.body;
  // The refused status change would have set 0 and the refused edit would have renamed the rule,
  // so status 1 and the two counts show that neither took effect.
  EXPECT_EQ(Listed("Kept")["status"], 1);
  EXPECT_EQ(LiveCount("Renamed"), 0);
  EXPECT_EQ(LiveCount("Kept"), 1);
}

// The id in the path is the one the permission check saw and the one acted upon, whatever id
// the query or body names.
TEST_F(ActivityTest, PathIdWinsOverAnIdInTheBody) {
  ASSERT_EQ(Add(Rule("Target", 1)).json["code"], 0);
  ASSERT_EQ(Add(Rule("Bystander", 1)).json["code"], 0);
  const auto target = IdOf("Target");
  const auto bystander = IdOf("Bystander");

  // The path names one live rule and the body another, so an edit that followed the body would
  // rename the bystander.
  auto body = Rule("Target2", 1);
  body["id"] = bystander;
  auto put = Client().Put("/activity/" + std::to_string(target), body, Bearer(admin_));
  EXPECT_EQ(put.json["code"], 0) << put.body;
  EXPECT_EQ(IdOf("Target2"), target);
  EXPECT_EQ(IdOf("Bystander"), bystander);

  auto patch = Client().Patch("/activity/" + std::to_string(target) + "/status",
                              {{"id", bystander}, {"status", 4}}, Bearer(admin_));
  EXPECT_EQ(patch.json["code"], 0) << patch.body;
  EXPECT_EQ(Listed("Target2")["status"], 4);
  EXPECT_EQ(Listed("Bystander")["status"], 1);

  // "sign" is refused even when the body names a real rule.
  auto sign = Client().Json("DELETE", "/activity/sign", {{"id", bystander}}, Bearer(admin_));
  EXPECT_EQ(sign.json["code"], 51) << sign.body;
  EXPECT_EQ(LiveCount("Bystander"), 1);

  const auto a = AddItem(1, 1, 1);
  const auto b = AddItem(1, 2, 2);
  // The delete must remove the detail in the path and leave the one in the body. Json is used
  // because this DELETE carries a body.
  auto item =
      Client().Json("DELETE", "/activity/item/" + std::to_string(a), {{"id", b}}, Bearer(admin_));
  EXPECT_EQ(item.json["code"], 0) << item.body;
  EXPECT_EQ(Client().Get("/activity/item/" + std::to_string(a), Bearer(admin_)).json["code"],
            10006);
  // The query names the detail just deleted; had it won over the path, the answer would be 10006
  // and hold no id.
  EXPECT_EQ(
      Client()
          .Get("/activity/item/" + std::to_string(b) + "?id=" + std::to_string(a), Bearer(admin_))
          .json["data"]["id"],
      b);
}

TEST_F(ActivityTest, OnlyAdministratorsReachTheRules) {
  const auto reader = ReaderToken("activity-reader@example.com");
  EXPECT_EQ(Client().Get("/activity", Bearer(reader)).json["code"], 7);
  EXPECT_EQ(Client().Post("/activity", Rule("R", 1), Bearer(reader)).json["code"], 7);
  // A request without a token gets the same code 7 as a reader's valid token.
  EXPECT_EQ(Client().Get("/activity/item/1").json["code"], 7);
  // The reader's refused create must not have written its rule.
  EXPECT_EQ(Scalar("SELECT COUNT(1) AS n FROM sign_in_reward_rules"), 0);
}

}  // namespace
}  // namespace api_test
