// Reader accounts: registration, sign-in as user or author, password reset, profile, deletion
// with everything the reader owns, and logout.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

std::int64_t CountRows(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto rows = State().database->Execute(sql, args);
  EXPECT_TRUE(rows.has_value()) << sql;
  return rows && !rows->rows.empty() ? rows->rows[0].Int("n") : -1;
}

TEST(ReaderAccount, RegisterDerivesUserNameAndRefusesLiveDuplicates) {
  RegisterReader("abc@example.com");
  RegisterReader("no-at-sign");
  auto names = State().database->Execute(
      "SELECT username FROM users WHERE email IN ('abc@example.com', 'no-at-sign') ORDER BY id");
  ASSERT_TRUE(names.has_value());
  ASSERT_EQ(names->rows.size(), 2u);
  EXPECT_EQ(names->rows[0].Text("username"), "abc");
  EXPECT_EQ(names->rows[1].Text("username"), "no-at-sign");

  auto again = Client().Post("/user/register",
                             {{"email", "abc@example.com"}, {"password", "x"}, {"password2", "x"}});
  EXPECT_EQ(again.json["code"], 1002);

  auto mismatch = Client().Post(
      "/user/register", {{"email", "new@example.com"}, {"password", "x"}, {"password2", "y"}});
  EXPECT_EQ(mismatch.json["code"], 51);
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM users WHERE email = 'new@example.com'"), 0);
}

TEST(ReaderAccount, LoginErrorsAndRoles) {
  const auto id = RegisterReader("roles@example.com");
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "nobody@example.com"}, {"password", "x"}})
                .json["code"],
            1000);
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "roles@example.com"}, {"password", "wrong"}})
                .json["code"],
            1001);

  // An author record waiting for review: signs in as a user, not as an author.
  MakeAuthor(id, 2);
  EXPECT_EQ(TokenClaims(ReaderToken("roles@example.com"))["Role"], "user");
  auto not_author =
      Client().Post("/author/login", {{"email", "roles@example.com"}, {"password", kPassword}});
  EXPECT_EQ(not_author.json["code"], 1000);
  EXPECT_EQ(not_author.json["message"], "Current user is not an author");

  Exec("UPDATE authors SET status = 1 WHERE user_id = ?", {id});
  const std::string author_token =
      Login("/author/login", {{"email", "roles@example.com"}, {"password", kPassword}});
  auto info = Client().Get("/user/info", Bearer(author_token));
  EXPECT_EQ(info.json["data"]["isAuthor"], true);
  EXPECT_EQ(info.json["data"]["authorStatus"], 1);
  EXPECT_EQ(TokenClaims(author_token)["Role"], "author");
  // The reader sign-in now also yields the author role.
  EXPECT_EQ(TokenClaims(ReaderToken("roles@example.com"))["Role"], "author");
}

TEST(ReaderAccount, InfoOfAPlainReader) {
  const auto id = RegisterReader("info@example.com");
  auto info = Client().Get("/user/info", Bearer(ReaderToken("info@example.com")));
  ASSERT_EQ(info.json["code"], 0) << info.body;
  const auto& data = info.json["data"];
  EXPECT_EQ(data["id"], id);
  EXPECT_EQ(data["username"], "info");
  EXPECT_EQ(data["email"], "info@example.com");
  EXPECT_EQ(data["points"], 0);
  EXPECT_EQ(data["role"], "");
  EXPECT_EQ(data["isAuthor"], false);
  EXPECT_EQ(data["authorStatus"], 0);
  std::vector<std::string> keys;
  // The answer keeps the declared key order.
  const auto ordered = nlohmann::ordered_json::parse(info.body);
  for (const auto& item : ordered["data"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "avatar", "email", "points",
                                            "backgroundUrl", "attentionCount", "role", "isAuthor",
                                            "authorStatus"}));
}

TEST(ReaderAccount, CodeAndPasswordReset) {
  RegisterReader("reset@example.com");
  EXPECT_EQ(Client().Post("/user/code", {{"email", "reset@example.com"}}).json["data"]["success"],
            true);
  auto unknown = Client().Post("/user/code", {{"email", "ghost@example.com"}});
  EXPECT_EQ(unknown.json["code"], 4);
  EXPECT_EQ(unknown.json["message"], "No registered account found for this email");

  auto reset = [](const std::string& email, const std::string& sign) {
    return Client().Post(
        "/user/editPass",
        {{"email", email}, {"password", "NewPass#2"}, {"password2", "NewPass#2"}, {"sign", sign}});
  };
  // The e-mail is checked before the code.
  EXPECT_EQ(reset("ghost@example.com", "wrong!").json["message"],
            "No registered account found for this email");
  auto bad_sign = reset("reset@example.com", "wrong!");
  EXPECT_EQ(bad_sign.json["code"], 4);
  EXPECT_EQ(bad_sign.json["message"], "sign_error");

  const std::string old_token = ReaderToken("reset@example.com");
  ASSERT_EQ(reset("reset@example.com", kVerifyCode).json["code"], 0);
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "reset@example.com"}, {"password", kPassword}})
                .json["code"],
            1001);
  Login("/user/login", {{"email", "reset@example.com"}, {"password", "NewPass#2"}});
  EXPECT_EQ(Client().Get("/user/info", Bearer(old_token)).json["code"], 0);  // still valid
}

TEST(ReaderAccount, LogoutRevokesOnlyThatToken) {
  RegisterReader("logout@example.com");
  const std::string first = ReaderToken("logout@example.com");
  const std::string second = ReaderToken("logout@example.com");
  ASSERT_EQ(Client().Get("/user/info", Bearer(first)).json["code"], 0);
  auto out = Client().Post("/user/logout", nlohmann::json::object(), Bearer(first));
  ASSERT_EQ(out.json["data"]["success"], true) << out.body;

  auto reused = Client().Get("/user/info", Bearer(first));
  EXPECT_EQ(reused.json["code"], 3);
  EXPECT_EQ(reused.json["message"], "Token has expired");
  EXPECT_EQ(Client().Get("/user/info", Bearer(second)).json["code"], 0);
}

TEST(ReaderAccount, DeleteRemovesExactlyWhatTheReaderOwns) {
  const auto id = RegisterReader("leaving@example.com");
  const auto other = RegisterReader("staying@example.com");
  const std::string token = ReaderToken("leaving@example.com");
  MakeAuthor(id, 1);
  Exec("UPDATE users SET attention_count = 3 WHERE id = ?", {other});
  for (std::int64_t owner : {id, other}) {
    Exec(
        "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress) VALUES (?, 1, 1, "
        "5)",
        {owner});
    Exec("INSERT INTO user_read_history (user_id, book_id, chapter_id) VALUES (?, 1, 1)", {owner});
    Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, 1)", {owner});
    Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, 1)", {owner});
    Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, 1, 8)", {owner});
    Exec(
        "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used) "
        "VALUES (?, 1, 1, 10)",
        {owner});
    Exec("INSERT INTO user_points_logs (user_id, change_type, points_change) VALUES (?, 1, -10)",
         {owner});
    Exec("INSERT INTO feedbacks (user_id, content) VALUES (?, 'hi')", {owner});
  }
  Exec("UPDATE books SET rating = 8 WHERE id = 1");

  EXPECT_EQ(Client().Post("/user/delete", {{"password", "wrong"}}, Bearer(token)).json["code"],
            1001);
  auto done = Client().Post("/user/delete", {{"password", kPassword}}, Bearer(token));
  ASSERT_EQ(done.json["code"], 0) << done.body;

  for (const char* table :
       {"user_read_records", "user_read_history", "bookshelves", "user_follow_authors",
        "book_ratings", "user_chapter_purchases", "user_points_logs", "feedbacks"}) {
    SCOPED_TRACE(table);
    const std::string count =
        std::string("SELECT COUNT(1) AS n FROM ") + table + " WHERE user_id = ?";
    EXPECT_EQ(CountRows(count, {id}), 0);
    EXPECT_EQ(CountRows(count, {other}), 1);
  }
  // Soft-deleted tables keep the rows, marked as deleted.
  EXPECT_EQ(
      CountRows("SELECT COUNT(1) AS n FROM users WHERE id = ? AND deleted_at IS NOT NULL", {id}),
      1);
  EXPECT_EQ(
      CountRows("SELECT COUNT(1) AS n FROM authors WHERE user_id = ? AND deleted_at IS NOT NULL",
                {id}),
      1);
  EXPECT_EQ(CountRows("SELECT attention_count AS n FROM users WHERE id = ?", {other}), 3);

  auto after = Client().Get("/user/info", Bearer(token));
  EXPECT_EQ(after.json["code"], 1000);
  EXPECT_EQ(after.json["message"], "User does not exist or has been disabled");
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "leaving@example.com"}, {"password", kPassword}})
                .json["code"],
            1000);
  // The e-mail of a deleted account can be registered again.
  auto again = Client().Post(
      "/user/register", {{"email", "leaving@example.com"}, {"password", "x"}, {"password2", "x"}});
  EXPECT_EQ(again.json["code"], 0) << again.body;
}

TEST(ReaderAccount, ConcurrentRegistrationsOfOneEmailLeaveOneLiveRow) {
  constexpr int kCallers = 20;
  std::vector<int> codes(kCallers, -100);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        auto res =
            Client().Post("/user/register",
                          {{"email", "race@example.com"}, {"password", "p"}, {"password2", "p"}});
        codes[i] = res.json.value("code", -100);
      });
    }
  }
  int created = 0;
  for (int code : codes) {
    if (code == 0) {
      ++created;
    } else {
      EXPECT_EQ(code, 1002);
    }
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM users WHERE email = 'race@example.com' AND "
                      "deleted_at IS NULL"),
            1);
}

}  // namespace
}  // namespace api_test
