// Feedback: sent by signed-in readers (always as themselves), read by administrators with each
// sender's profile.
#include <gtest/gtest.h>

#include <string>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

using nlohmann::json;

// Each test starts from an empty feedbacks table, which is what lets it assert exact totals. SetUp
// does not remove accounts, so every test works with e-mail addresses of its own.
class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override { Exec("DELETE FROM feedbacks"); }
  std::string admin_ = AdminToken();
};

TEST_F(FeedbackTest, SenderComesFromTheTokenAndTheListCarriesTheProfile) {
  const auto me = RegisterReader("fb-me@example.com");
  const auto other = RegisterReader("fb-other@example.com");
  const auto token =
      Login("/user/login", {{"email", "fb-me@example.com"}, {"password", kPassword}});

  // The body names another account under both spellings, userId and user_id. The request still
  // succeeds, and the stored sender must be the token's account.
  auto sent =
      Client().Post("/feedback", {{"content", "Great app"}, {"userId", other}, {"user_id", other}},
                    Bearer(token));
  ASSERT_EQ(sent.json["code"], 0) << sent.body;
  EXPECT_EQ(sent.json["data"]["success"], true);

  auto list = Client().Get("/feedback", Bearer(admin_));
  ASSERT_EQ(list.json["code"], 0) << list.body;
  ASSERT_EQ(list.json["data"]["total"], 1);
  const auto& f = list.json["data"]["list"][0];
  EXPECT_EQ(f["userId"], me);
  EXPECT_EQ(f["content"], "Great app");
  EXPECT_EQ(f["status"], 1);
  EXPECT_TRUE(f["createdAt"].is_string());
  EXPECT_EQ(f["user"]["id"], me);
  EXPECT_EQ(f["user"]["email"], "fb-me@example.com");
  // Pins the number of keys in an item. Five are checked by name above, so a field added or
  // dropped fails here.
  EXPECT_EQ(f.size(), 6u);
  // Nothing may be stored under the account that the body named.
  EXPECT_EQ(Client()
                .Get("/feedback?userId=" + std::to_string(other), Bearer(admin_))
                .json["data"]["total"],
            0);
}

// A text longer than its column (TEXT: 65,535 bytes) is an invalid field (code 51), not a
// database failure; and one account sends at most rateLimit.feedback.perAccount (10) a minute,
// the rest answered too_many_requests (code 3) and not stored, while another account still sends.
TEST_F(FeedbackTest, OverLongTextsAndFloodsAreRefused) {
  RegisterReader("fb-flood@example.com");
  RegisterReader("fb-calm@example.com");
  const auto token =
      Login("/user/login", {{"email", "fb-flood@example.com"}, {"password", kPassword}});
  const auto calm =
      Login("/user/login", {{"email", "fb-calm@example.com"}, {"password", kPassword}});
  // One byte more than the column holds. This refusal must not use up the account's allowance, or
  // the loop below would store 9 instead of 10.
  auto long_text =
      Client().Post("/feedback", {{"content", std::string(65536, 'x')}}, Bearer(token));
  EXPECT_EQ(long_text.json["code"], 51) << long_text.body.substr(0, 200);
  int stored = 0, refused = 0;
  for (int i = 0; i < 14; ++i) {
    auto sent =
        Client().Post("/feedback", {{"content", "again " + std::to_string(i)}}, Bearer(token));
    if (sent.json["code"] == 0) ++stored;
    // Code and message must both match. An answer of any other kind raises neither counter, so 10
    // and 4 together account for all 14 attempts.
    if (sent.json["code"] == 3 &&
        sent.json["message"] == "Too many requests, please try again later") {
      ++refused;
    }
  }
  EXPECT_EQ(stored, 10);
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(Client().Post("/feedback", {{"content", "fine"}}, Bearer(calm)).json["code"], 0);
  // Ten from the first account and one from the second: neither the over-long text nor the four
  // refused ones left a row.
  auto list = Client().Get("/feedback", Bearer(admin_));
  EXPECT_EQ(list.json["data"]["total"], 11) << list.body.substr(0, 200);
}

TEST_F(FeedbackTest, FiltersPagingAndMissingSenders) {
  const auto a = RegisterReader("fb-a@example.com");
  const auto b = RegisterReader("fb-b@example.com");
  const auto ta = Login("/user/login", {{"email", "fb-a@example.com"}, {"password", kPassword}});
  const auto tb = Login("/user/login", {{"email", "fb-b@example.com"}, {"password", kPassword}});
  // Only the first element spells out std::pair; the list's element type is deduced from it, and
  // the braced ones after it convert to that type.
  for (const auto& [token, text] : {std::pair{ta, "a1"}, {ta, "a2"}, {tb, "b1"}}) {
    ASSERT_EQ(Client().Post("/feedback", {{"content", text}}, Bearer(token)).json["code"], 0);
  }
  // A sender without a live account is still listed, with an empty profile.
  Exec(
      "INSERT INTO feedbacks (user_id, content, status, created_at, updated_at) VALUES "
      "(987654, 'orphan', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())");

  auto all = Client().Get("/feedback", Bearer(admin_));
  // Three sent through the route plus the row inserted directly.
  ASSERT_EQ(all.json["data"]["total"], 4) << all.body;
  ASSERT_EQ(all.json["data"]["list"].size(), 4u);
  for (const auto& f : all.json["data"]["list"]) {
    if (f["content"] == "orphan") {
      // The whole object is compared, so an extra or missing key fails too. The profile's id is 0,
      // not the 987654 stored in the row.
      EXPECT_EQ(f["user"], json::parse(R"({"id":0,"email":"","username":"","avatar":"",
                                            "attentionCount":0,"backgroundUrl":""})"));
    } else {
      EXPECT_EQ(f["user"]["id"], f["userId"]);
    }
  }
  EXPECT_EQ(
      Client().Get("/feedback?userId=" + std::to_string(a), Bearer(admin_)).json["data"]["total"],
      2);
  // Feedback is stored with status 1, yet status=0 still finds b's row: zero means no status
  // filter.
  EXPECT_EQ(Client()
                .Get("/feedback?userId=" + std::to_string(b) + "&status=0", Bearer(admin_))
                .json["data"]["total"],
            1);
  auto handled = Client().Get("/feedback?status=3", Bearer(admin_));
  EXPECT_EQ(handled.json["data"]["total"], 0);
  // A list without matches is null, not an empty array.
  EXPECT_TRUE(handled.json["data"]["list"].is_null());
  // With three rows to a page, the second holds the one left of four, while total still counts all
  // four.
  auto page = Client().Get("/feedback?page=2&size=3", Bearer(admin_));
  EXPECT_EQ(page.json["data"]["total"], 4);
  EXPECT_EQ(page.json["data"]["list"].size(), 1u);
}

// SELECT statements the database has run so far (every connection).
std::int64_t Selects() {
  // The global counter is needed because the server's queries need not run on this connection. Any
  // other SELECT made meanwhile would be counted as well.
  auto rows = State().database->Execute("SHOW GLOBAL STATUS LIKE 'Com_select'");
  EXPECT_TRUE(rows.has_value() && !rows->rows.empty());
  return rows && !rows->rows.empty() ? rows->rows[0].Int("Value") : -1;
}

// The text of each feedback is its sender's e-mail, so a profile attached to the wrong row shows
// up. Loading senders one by one would take five statements instead of three.
TEST_F(FeedbackTest, SendersOfAPageAreLoadedInOneStatement) {
  for (const char* email : {"fb-s1@example.com", "fb-s2@example.com", "fb-s3@example.com"}) {
    const auto token = ReaderToken(email);
    ASSERT_EQ(Client().Post("/feedback", {{"content", email}}, Bearer(token)).json["code"], 0);
  }
  const auto first = Selects();
  const auto overhead = Selects() - first;  // what reading the counter itself adds
  // If one reading added 1, the readings could be 100, 101 and 102, then 106 after three
  // statements: 106 - 102 - 1 = 3.
  const auto before = Selects();
  auto list = Client().Get("/feedback", Bearer(admin_));
  const auto after = Selects();
  ASSERT_EQ(list.json["data"]["total"], 3) << list.body;
  for (const auto& f : list.json["data"]["list"]) EXPECT_EQ(f["user"]["email"], f["content"]);
  // The count, the page, and one statement for all three senders.
  EXPECT_EQ(after - before - overhead, 3);
}

TEST_F(FeedbackTest, ContentIsRequiredAndOnlyAdministratorsList) {
  const auto token = ReaderToken("fb-c@example.com");
  EXPECT_EQ(Client().Post("/feedback", {{"content", ""}}, Bearer(token)).json["code"], 51);
  EXPECT_EQ(Client().Post("/feedback", {{"content", "x"}}).json["code"], 7);  // guests
  EXPECT_EQ(Client().Get("/feedback", Bearer(token)).json["code"], 7);
  // Neither the empty text nor the guest's attempt left a row.
  auto none = Client().Get("/feedback", Bearer(admin_));
  EXPECT_EQ(none.json["data"]["total"], 0);
  EXPECT_TRUE(none.json["data"]["list"].is_null());
}

}  // namespace
}  // namespace api_test
