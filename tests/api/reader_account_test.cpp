// Reader accounts: registration, sign-in as user or author, password reset, profile, deletion
// with everything the reader owns, and logout.
#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "tests/support/mail_sink.h"
#include "tests/support/redis_pause.h"
#include "utility/password/hash_pool.h"
#include "utility/password/totp.h"
#include "utility/resetcode/resetcode.h"

namespace api_test {
namespace {

// The en-US texts of the refusals' sub-keys.
constexpr const char* kWrongCode =
    "The verification code is incorrect or has expired";                       // sign_error
constexpr const char* kTooMany = "Too many requests, please try again later";  // too_many_requests
constexpr const char* kMailFailed = "Failed to send the mail";                 // mail_send_failed

std::int64_t CountRows(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto rows = State().database->Execute(sql, args);
  EXPECT_TRUE(rows.has_value()) << sql;
  return rows && !rows->rows.empty() ? rows->rows[0].Int("n") : -1;
}

TEST(ReaderAccount, RegisterDerivesUserNameAndRefusesLiveDuplicates) {
  RegisterReader("abc@example.com");
  auto names = State().database->Execute(
      "SELECT username FROM users WHERE email IN ('abc@example.com') ORDER BY id");
  ASSERT_TRUE(names.has_value());
  ASSERT_EQ(names->rows.size(), 1u);
  EXPECT_EQ(names->rows[0].Text("username"), "abc");

  auto again = Client().Post("/user/register",
                             {{"email", "abc@example.com"}, {"password", "x"}, {"password2", "x"}});
  EXPECT_EQ(again.json["code"], 1002);

  auto mismatch = Client().Post(
      "/user/register", {{"email", "new@example.com"}, {"password", "x"}, {"password2", "y"}});
  EXPECT_EQ(mismatch.json["code"], 51);
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM users WHERE email = 'new@example.com'"), 0);
}

// Registration takes the address as the account will hold it: trimmed, one "@", a domain with
// a dot, no blank or angle bracket, at most 254 characters; anything else is an invalid field
// (code 51) and stores nothing. An address a live account holds in another form (other case,
// white space around it) is refused the same way, so that one mailbox has one account; the same
// text again is the duplicate (1002).
TEST(ReaderAccount, RegistrationChecksTheAddressAndRefusesTwins) {
  RegisterReader("twin@example.test");
  const auto users = [] { return CountRows("SELECT COUNT(1) AS n FROM users"); };
  struct Case {
    std::string email;
    int code;
  };
  const Case cases[] = {
      {"a@@b.test", 51},           {"<b>bold</b>@example.test", 51},
      {"x<y>@example.test", 51},   {"a b@example.test", 51},
      {"no-at-sign", 51},          {"@example.test", 51},
      {"user@localhost", 51},      {"user@.example", 51},
      {"user@example.", 51},       {"user@ex..ample", 51},
      {"tab\t@example.test", 51},  {std::string(243, 'a') + "@example.test", 51},  // 256 characters
      {"TWIN@example.test", 51},   {" twin@example.test", 51},
      {"twin@example.test ", 51},  {"Twin@Example.Test", 51},
      {"twin@example.test", 1002},
  };
  const std::int64_t before = users();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    auto res = Client().Post("/user/register",
                             {{"email", c.email}, {"password", "x"}, {"password2", "x"}});
    EXPECT_EQ(res.json["code"], c.code) << res.body;
  }
  EXPECT_EQ(users(), before);
  // White space around a new address is dropped, and the address is stored as trimmed.
  auto spaced =
      Client().Post("/user/register",
                    {{"email", "  spaced@example.test\t"}, {"password", "x"}, {"password2", "x"}});
  EXPECT_EQ(spaced.json["code"], 0) << spaced.body;
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM users WHERE email = BINARY 'spaced@example.test'"),
            1);
  Login("/user/login", {{"email", "spaced@example.test"}, {"password", "x"}});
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

nlohmann::json ResetBody(const std::string& email, const std::string& pass,
                         const std::string& sign) {
  return {{"email", email}, {"password", pass}, {"password2", pass}, {"sign", sign}};
}

// Another code than `code` of the same form: its last symbol changed (the `n`-th change).
std::string WrongCode(const std::string& code, int n = 0) {
  std::string wrong = code.empty() ? std::string(resetcode::kLength, '2') : code;
  const auto at = resetcode::kAlphabet.find(wrong.back());
  wrong.back() =
      resetcode::kAlphabet[(at + 1 + static_cast<std::size_t>(n)) % resetcode::kAlphabet.size()];
  return wrong;
}

// Asks `client` for a reset code of `email` and answers the code the mail sink got for it.
std::string MailedCode(const std::string& email,
                       const test_support::HttpClient& client = Client()) {
  const std::size_t before = test_support::MessagesTo(email).size();
  auto asked = client.Post("/user/code", {{"email", email}});
  EXPECT_EQ(asked.json["code"], 0) << asked.body;
  const std::string message = test_support::WaitForMessageTo(email, before + 1);
  EXPECT_FALSE(message.empty()) << "no message to " << email << " in " << test_support::MailDir();
  return test_support::ResetCodeIn(message);
}

// /user/code mails a random code of eight symbols (40 bits) to the account's own address; a
// reset takes it once, for that account only; the code is in no answer. It is typed in any case,
// with spaces or hyphens.
TEST(ReaderAccount, ResetTakesTheCodeMailedToTheAccountOnce) {
  RegisterReader("reset@example.com");
  RegisterReader("reset-other@example.com");
  auto unknown = Client().Post("/user/code", {{"email", "ghost@example.com"}});
  EXPECT_EQ(unknown.json["code"], 4);
  EXPECT_EQ(unknown.json["message"], "No registered account found for this email");
  EXPECT_TRUE(test_support::MessagesTo("ghost@example.com").empty());

  auto reset = [](const std::string& email, const std::string& sign,
                  const std::string& pass = "NewPass#2") {
    return Client().Post("/user/editPass", ResetBody(email, pass, sign));
  };
  // The e-mail is checked before the code.
  EXPECT_EQ(reset("ghost@example.com", "000000").json["message"],
            "No registered account found for this email");

  const std::size_t before = test_support::MessagesTo("reset@example.com").size();
  auto asked = Client().Post("/user/code", {{"email", "reset@example.com"}});
  ASSERT_EQ(asked.json["data"]["success"], true) << asked.body;
  const std::string message = test_support::WaitForMessageTo("reset@example.com", before + 1);
  const std::string code = test_support::ResetCodeIn(message);
  ASSERT_EQ(code.size(), resetcode::kLength) << message;
  EXPECT_EQ(asked.body.find(code), std::string::npos);  // the answer never holds the code
  EXPECT_NE(message.find("To: reset@example.com"), std::string::npos) << message;
  EXPECT_NE(message.find("Subject: "), std::string::npos) << message;

  auto bad_sign = reset("reset@example.com", WrongCode(code));
  EXPECT_EQ(bad_sign.json["code"], 4);
  EXPECT_EQ(bad_sign.json["message"], kWrongCode);
  // Another account's code does not reset this one, nor this one's the other.
  const std::string others = MailedCode("reset-other@example.com");
  EXPECT_EQ(reset("reset@example.com", others).json["message"], kWrongCode);
  EXPECT_EQ(reset("reset-other@example.com", code).json["message"], kWrongCode);

  const std::string old_token = ReaderToken("reset@example.com");
  std::string typed = code.substr(0, 4) + " -" + code.substr(4);
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto done = reset("reset@example.com", typed);
  ASSERT_EQ(done.json["code"], 0) << done.body;
  EXPECT_EQ(done.body.find(code), std::string::npos);
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "reset@example.com"}, {"password", kPassword}})
                .json["code"],
            1001);
  Login("/user/login", {{"email", "reset@example.com"}, {"password", "NewPass#2"}});
  EXPECT_EQ(Client().Get("/user/info", Bearer(old_token)).json["code"], 3);  // ended by the reset
  // Taken once: the same code again is wrong.
  EXPECT_EQ(reset("reset@example.com", code, "Third#333").json["message"], kWrongCode);
}

// A password reset ends every earlier token of the account (those of other sign-ins too): a
// token taken with the old password is no use to whoever held it. A sign-in right after the
// answer holds a token that works.
TEST(ReaderAccount, ResetEndsEveryEarlierTokenOfTheAccount) {
  RegisterReader("reset-tokens@example.com");
  const std::string first = ReaderToken("reset-tokens@example.com");
  const std::string second = ReaderToken("reset-tokens@example.com");
  const std::string other = ReaderToken("reset-tokens-other@example.com");
  const std::string code = MailedCode("reset-tokens@example.com");
  auto done = Client().Post("/user/editPass", {{"email", "reset-tokens@example.com"},
                                               {"password", "After#123"},
                                               {"password2", "After#123"},
                                               {"sign", code}});
  ASSERT_EQ(done.json["code"], 0) << done.body;
  const std::string fresh =
      Login("/user/login", {{"email", "reset-tokens@example.com"}, {"password", "After#123"}});
  for (const std::string& earlier : {first, second}) {
    auto refused = Client().Get("/user/info", Bearer(earlier));
    EXPECT_EQ(refused.json["code"], 3) << refused.body;
  }
  EXPECT_EQ(Client().Get("/user/info", Bearer(fresh)).json["code"], 0);
  EXPECT_EQ(Client().Get("/user/info", Bearer(other)).json["code"], 0);
}

// Two resets sent at once with the same right code: one of them takes it.
TEST(ReaderAccount, ConcurrentResetsWithOneCodeResetOnce) {
  RegisterReader("reset-race@example.com");
  const std::string code = MailedCode("reset-race@example.com");
  constexpr int kCallers = 8;
  std::vector<int> codes(kCallers, -100);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        auto res = Client().Post("/user/editPass", ResetBody("reset-race@example.com",
                                                             "Race#" + std::to_string(i), code));
        codes[i] = res.json.value("code", -100);
      });
    }
  }
  // The others: the code was taken (4), or their comparison found the account's comparisons
  // from this address at the limit while they ran (3).
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
  for (int code_of : codes) EXPECT_TRUE(code_of == 0 || code_of == 4 || code_of == 3) << code_of;
}

// The code is written to no log line, at any level, while it is made, sent, refused and taken.
TEST(ReaderAccount, ResetCodesAreNeverLogged) {
  RegisterReader("reset-quiet@example.com");
  struct Capture final : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  auto capture = std::make_shared<Capture>();
  fw::log::Options options;
  options.level = spdlog::level::debug;
  ASSERT_TRUE(fw::log::Start(options, {capture}).has_value());
  const std::string code = MailedCode("reset-quiet@example.com");
  const std::string wrong = WrongCode(code);
  auto refused =
      Client().Post("/user/editPass", ResetBody("reset-quiet@example.com", "Quiet#1", wrong));
  auto taken =
      Client().Post("/user/editPass", ResetBody("reset-quiet@example.com", "Quiet#1", code));
  fw::log::Shutdown();  // every queued line written out
  ASSERT_TRUE(fw::log::Init(TestConfig(State().db)).has_value());
  ASSERT_EQ(code.size(), resetcode::kLength);
  EXPECT_EQ(refused.json["message"], kWrongCode);
  EXPECT_EQ(taken.json["code"], 0) << taken.body;
  EXPECT_FALSE(capture->lines.empty());
  for (const auto& line : capture->lines) EXPECT_EQ(line.find(code), std::string::npos) << line;
  Login("/user/login", {{"email", "reset-quiet@example.com"}, {"password", "Quiet#1"}});
}

// A code ends with its lifetime (user.resetCodeTtl). At most one mail of codes goes to an
// account a minute (rateLimit.codeMailInterval; here 2 s), whatever the address: a further
// /user/code within it answers too_many_requests and sends nothing, so an attacker who asks for
// codes cannot flood the owner's mailbox. A code asked for later never spoils an earlier one:
// both are good until one is taken, which ends them all.
TEST(ReaderAccount, ResetCodesEndAndOneMailGoesOutAMinute) {
  RegisterReader("reset-ttl@example.com");
  RegisterReader("reset-ttl-other@example.com");
  RegisterReader("reset-both@example.com");
  const std::string limits = "rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
                             "codes:\"\n  codeMailInterval: 2\n  reset:\n    perAddress: 100000\n";
  auto app = StartApp("user:\n  resetCodeTtl: 1\n" + limits);
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  const std::string code = MailedCode("reset-ttl@example.com", client);
  const std::size_t sent = test_support::MessagesTo("reset-ttl@example.com").size();
  auto again = client.Post("/user/code", {{"email", "reset-ttl@example.com"}});
  EXPECT_EQ(again.json["code"], 3) << again.body;
  EXPECT_EQ(again.json["message"], kTooMany);
  EXPECT_EQ(MailedCode("reset-ttl-other@example.com", client).size(), resetcode::kLength);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(test_support::MessagesTo("reset-ttl@example.com").size(), sent);
  auto late = client.Post("/user/editPass", ResetBody("reset-ttl@example.com", "Late#123", code));
  EXPECT_EQ(late.json["message"], kWrongCode) << late.body;

  auto lasting = StartApp(limits);
  ASSERT_TRUE(lasting);
  const test_support::HttpClient other(lasting->port());
  const std::string first = MailedCode("reset-both@example.com", other);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string second = MailedCode("reset-both@example.com", other);
  ASSERT_NE(first, second);
  EXPECT_EQ(other.Post("/user/editPass", ResetBody("reset-both@example.com", "Both#123", first))
                .json["code"],
            0);
  EXPECT_EQ(other.Post("/user/editPass", ResetBody("reset-both@example.com", "Both#456", second))
                .json["message"],
            kWrongCode);
  Login("/user/login", {{"email", "reset-both@example.com"}, {"password", "Both#123"}});
}

// A mail server that cannot be reached: /user/code answers code 2 (mail_send_failed) within the
// mail timeouts, and the code it made is withdrawn, so no code resets the account.
TEST(ReaderAccount, UnreachableMailServerFailsTheCodeAndLeavesNone) {
  const auto id = RegisterReader("reset-unmailed@example.com");
  auto app = StartApp(
      "mail:\n  smtp:\n    url: \"smtp://127.0.0.1:1\"\n  connectTimeoutMs: 500\n  timeoutMs: "
      "1000\n" +
      TestLimits());
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  auto asked = client.Post("/user/code", {{"email", "reset-unmailed@example.com"}});
  EXPECT_EQ(asked.json["code"], 2) << asked.body;
  EXPECT_EQ(asked.json["message"], kMailFailed);
  EXPECT_TRUE(test_support::MessagesTo("reset-unmailed@example.com").empty());
  // The code made for the message is gone with it.
  fw::redis::Config redis;
  redis.host = Env("REDIS_HOST", "127.0.0.1");
  redis.port = std::stoi(Env("REDIS_PORT", "26379"));
  fw::redis::Pool pool(redis);
  auto kept = pool.Exists(resetcode::kKeyPrefix + ("user:" + std::to_string(id)));
  ASSERT_TRUE(kept.has_value()) << kept.error().What();
  EXPECT_FALSE(*kept);
}

// `user.resetCodes: fixed` keeps the configured code as the one code of every reset, for closed
// test installations: /user/code sends nothing.
TEST(ReaderAccount, FixedResetCodeIsAnExplicitMode) {
  RegisterReader("reset-fixed@example.com");
  auto app = StartApp("user:\n  resetCodes: fixed\n" + TestLimits());
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  auto asked = client.Post("/user/code", {{"email", "reset-fixed@example.com"}});
  EXPECT_EQ(asked.json["data"]["success"], true) << asked.body;
  EXPECT_EQ(client.Post("/user/editPass", ResetBody("reset-fixed@example.com", "Fixed#1", "wrong!"))
                .json["message"],
            kWrongCode);
  auto done =
      client.Post("/user/editPass", ResetBody("reset-fixed@example.com", "Fixed#1", kVerifyCode));
  EXPECT_EQ(done.json["code"], 0) << done.body;
  EXPECT_TRUE(test_support::MessagesTo("reset-fixed@example.com").empty());
  // The shared server mails codes: the configured one is no code there.
  EXPECT_EQ(
      Client()
          .Post("/user/editPass", ResetBody("reset-fixed@example.com", "Other#2", kVerifyCode))
          .json["message"],
      kWrongCode);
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

  // The account's tokens ended with it.
  auto after = Client().Get("/user/info", Bearer(token));
  EXPECT_EQ(after.json["code"], 3);
  EXPECT_EQ(after.json["message"], "Token has expired");
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "leaving@example.com"}, {"password", kPassword}})
                .json["code"],
            1000);
  // The e-mail of a deleted account can be registered again.
  auto again = Client().Post(
      "/user/register", {{"email", "leaving@example.com"}, {"password", "x"}, {"password2", "x"}});
  EXPECT_EQ(again.json["code"], 0) << again.body;
}

// The writes a reader's token can make, each with the count of rows it would leave for the
// reader `id`, and the follower count of `author` it would move.
struct ReaderWrite {
  const char* path;
  nlohmann::json body;
  std::string rows;  // SQL counting what the write leaves, one `?` for the reader's id
};
std::vector<ReaderWrite> ReaderWrites(std::int64_t author) {
  // A live book to rate.
  Exec(
      "INSERT IGNORE INTO books (author_id, category_id, title, created_at, updated_at) "
      "VALUES (?, 1, 'Rated by readers', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {author});
  const auto book = CountRows(
      "SELECT id AS n FROM books WHERE title = 'Rated by readers' AND deleted_at IS NULL");
  return {
      {"/book/shelf/add",
       {{"bookId", 1}},
       "SELECT COUNT(1) AS n FROM bookshelves WHERE user_id = ?"},
      {"/feedback",
       {{"content", "still here?"}},
       "SELECT COUNT(1) AS n FROM feedbacks WHERE user_id = ?"},
      {"/author/follow",
       {{"authorId", author}},
       "SELECT COUNT(1) AS n FROM user_follow_authors WHERE user_id = ?"},
      {"/author/apply",
       {{"penName", "ghost"}},
       "SELECT COUNT(1) AS n FROM authors WHERE user_id = ? AND deleted_at IS NULL"},
      {"/book/app/rate",
       {{"bookId", book}, {"rating", 8}},
       "SELECT COUNT(1) AS n FROM book_ratings WHERE user_id = ?"},
  };
}

// Deleting an account ends every token of it, the one the delete was sent with and those of
// other sign-ins: none can write for the deleted reader afterwards.
TEST(ReaderAccount, DeleteEndsEveryTokenOfTheAccount) {
  const auto id = RegisterReader("tokens-end@example.com");
  const std::string used = ReaderToken("tokens-end@example.com");
  const std::string other = ReaderToken("tokens-end@example.com");
  const auto author_user = RegisterReader("tokens-end-author@example.com");
  MakeAuthor(author_user, 1);
  const auto author = CountRows(
      "SELECT id AS n FROM authors WHERE user_id = ? AND deleted_at IS NULL", {author_user});
  ASSERT_EQ(Client().Post("/user/delete", {{"password", kPassword}}, Bearer(used)).json["code"], 0);
  for (const std::string& token : {used, other}) {
    for (const auto& write : ReaderWrites(author)) {
      SCOPED_TRACE(write.path);
      auto res = Client().Post(write.path, write.body, Bearer(token));
      EXPECT_EQ(res.json["code"], 3) << res.body;
      EXPECT_EQ(res.json["message"], "Token has expired");
      EXPECT_EQ(CountRows(write.rows, {id}), 0);
    }
    EXPECT_EQ(Client().Get("/user/info", Bearer(token)).json["code"], 3);
  }
  EXPECT_EQ(CountRows("SELECT follower_count AS n FROM authors WHERE id = ?", {author}), 0);
}

// Every unit that writes for a reader first finds the reader's live account: a token whose
// account is gone (here deleted behind the server's back, the token still valid) writes
// nothing, and moves no counter, answering user_not_found.
TEST(ReaderAccount, WritesForAReaderWithoutALiveAccountWriteNothing) {
  const auto id = RegisterReader("no-live-row@example.com");
  const std::string token = ReaderToken("no-live-row@example.com");
  const auto author_user = RegisterReader("no-live-row-author@example.com");
  MakeAuthor(author_user, 1);
  const auto author = CountRows(
      "SELECT id AS n FROM authors WHERE user_id = ? AND deleted_at IS NULL", {author_user});
  Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, ?)", {id, author});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, 2)", {id});
  Exec("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {id});

  for (const auto& write : ReaderWrites(author)) {
    SCOPED_TRACE(write.path);
    const auto before = CountRows(write.rows, {id});
    auto res = Client().Post(write.path, write.body, Bearer(token));
    EXPECT_EQ(res.json["code"], 1003) << res.body;
    EXPECT_EQ(res.json["message"], "User does not exist or has been disabled");
    EXPECT_EQ(CountRows(write.rows, {id}), before);
  }
  // Taking things away is refused the same way.
  for (const auto& [path, body] :
       {std::pair<const char*, nlohmann::json>{"/author/unfollow", {{"authorId", author}}},
        {"/book/shelf/remove", {{"bookIds", {2}}}}}) {
    SCOPED_TRACE(path);
    auto res = Client().Post(path, body, Bearer(token));
    EXPECT_EQ(res.json["code"], 1003) << res.body;
  }
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM user_follow_authors WHERE user_id = ?", {id}), 1);
  EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM bookshelves WHERE user_id = ?", {id}), 1);
  EXPECT_EQ(CountRows("SELECT follower_count AS n FROM authors WHERE id = ?", {author}), 0);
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

// bcrypt reads 72 bytes of a password: a longer one is refused where a password is chosen, as
// an invalid field (code 51), and nothing is written.
TEST(ReaderAccount, PasswordsLongerThanBcryptReadsAreRefused) {
  struct Case {
    std::size_t bytes;
    int code;
  };
  const Case cases[] = {{72, 0}, {73, 51}, {300, 51}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string pass(c.bytes, 'p');
    const std::string email = "long-" + std::to_string(c.bytes) + "@example.com";
    auto reg = Client().Post("/user/register",
                             {{"email", email}, {"password", pass}, {"password2", pass}});
    EXPECT_EQ(reg.json["code"], c.code) << reg.body;
    EXPECT_EQ(CountRows("SELECT COUNT(1) AS n FROM users WHERE email = ?", {email}),
              c.code == 0 ? 1 : 0);

    RegisterReader("reset-" + email);
    auto reset = Client().Post("/user/editPass",
                               ResetBody("reset-" + email, pass, MailedCode("reset-" + email)));
    EXPECT_EQ(reset.json["code"], c.code) << reset.body;
    // The old password still signs in after a refused change.
    const std::string still = c.code == 0 ? pass : std::string(kPassword);
    Login("/user/login", {{"email", "reset-" + email}, {"password", still}});
  }
}

// Wrong reset codes from one address lock that account's resets from that address: after
// `lockAfter` of them even the right code is refused there until the lock expires, while the
// owner's right code from another address resets; other accounts are not touched.
TEST(ReaderAccount, WrongResetCodesLockTheAccountsResetsFromThatAddress) {
  auto app = StartApp("rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
                      "lock:\"\n  trustedProxies: \"127.0.0.1\"\n  codeMailInterval: 2\n"
                      "  reset:\n    perAddress: 100000\n    lockAfter: 3\n    lockSeconds: 2\n");
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  RegisterReader("locked@example.com");
  RegisterReader("unlocked@example.com");
  auto from = [&](const char* address, const nlohmann::json& body) {
    return client.Post("/user/editPass", body, {{"X-Forwarded-For", address}});
  };
  const std::string code = MailedCode("locked@example.com", client);
  ASSERT_EQ(code.size(), resetcode::kLength);
  for (int i = 0; i < 3; ++i) {
    const std::string wrong = WrongCode(code, i);
    auto refused = from("203.0.113.9", ResetBody("locked@example.com", "NewPass#3", wrong));
    ASSERT_EQ(refused.json["message"], kWrongCode) << i << ": " << refused.body;
  }
  auto right = from("203.0.113.9", ResetBody("locked@example.com", "NewPass#3", code));
  EXPECT_EQ(right.json["code"], 3) << right.body;
  EXPECT_EQ(right.json["message"], kTooMany);
  Login("/user/login", {{"email", "locked@example.com"}, {"password", kPassword}});  // unchanged

  auto other = from("203.0.113.9", ResetBody("unlocked@example.com", "NewPass#3",
                                             MailedCode("unlocked@example.com", client)));
  EXPECT_EQ(other.json["code"], 0) << other.body;
  // The owner, from another address, resets with the right code.
  auto owner = from("203.0.113.10", ResetBody("locked@example.com", "NewPass#3", code));
  EXPECT_EQ(owner.json["code"], 0) << owner.body;
  Login("/user/login", {{"email", "locked@example.com"}, {"password", "NewPass#3"}});

  // Once the lock has expired a right code resets from the first address again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  auto later = from("203.0.113.9", ResetBody("locked@example.com", "NewPass#4",
                                             MailedCode("locked@example.com", client)));
  EXPECT_EQ(later.json["code"], 0) << later.body;
  Login("/user/login", {{"email", "locked@example.com"}, {"password", "NewPass#4"}});
}

// Sign-in attempts of every kind (reader, author, administrator) share one count per client
// address; beyond it even the right password is refused (code 3, too_many_requests).
TEST(ReaderAccount, SignInIsLimitedPerAddress) {
  RegisterReader("per-address@example.com");
  CreateAdmin("per-address-admin");
  auto app = StartApp("rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
                      "address:\"\n  signIn:\n    perAddress: 3\n");
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  const nlohmann::json reader = {{"email", "per-address@example.com"}, {"password", kPassword}};
  EXPECT_EQ(client.Post("/user/login", reader).json["code"], 0);
  EXPECT_EQ(client.Post("/author/login", reader).json["code"], 1000);  // not an author
  EXPECT_EQ(client.Post("/admin/login", {{"username", "per-address-admin"}, {"password", "x"}})
                .json["code"],
            1001);
  for (const auto& [path, body] :
       {std::pair<std::string, nlohmann::json>{"/user/login", reader},
        {"/author/login", reader},
        {"/admin/login", {{"username", "per-address-admin"}, {"password", kPassword}}}}) {
    SCOPED_TRACE(path);
    auto refused = client.Post(path, body);
    EXPECT_EQ(refused.json["code"], 3) << refused.body;
    EXPECT_EQ(refused.json["message"], kTooMany);
  }
  // The shared server counts under other keys: its sign-in still works.
  Login("/user/login", reader);
}

// Wrong passwords are counted per account: beyond the limit the account's sign-in is refused,
// the right password included, while other accounts sign in.
TEST(ReaderAccount, WrongPasswordsAreLimitedPerAccount) {
  RegisterReader("per-account@example.com");
  RegisterReader("per-account-other@example.com");
  const nlohmann::json wrong = {{"email", "per-account@example.com"}, {"password", "wrong"}};
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(Client().Post("/user/login", wrong).json["code"], 1001) << i;
  auto refused =
      Client().Post("/user/login", {{"email", "per-account@example.com"}, {"password", kPassword}});
  EXPECT_EQ(refused.json["code"], 3) << refused.body;
  EXPECT_EQ(refused.json["message"], kTooMany);
  Login("/user/login", {{"email", "per-account-other@example.com"}, {"password", kPassword}});
}

// Wrong passwords count per account and client address: ten from one address lock the account
// for that address only, and the right password from another address signs in, for readers and
// administrators alike (here a proxy on loopback names the addresses).
TEST(ReaderAccount, OneAddressCannotLockAnAccountOut) {
  RegisterReader("lockout@example.com");
  CreateAdmin("lockout-admin");
  auto app = StartApp("rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
                      "spread:\"\n  trustedProxies: \"127.0.0.1\"\n"
                      "  signIn:\n    perAddress: 100000\n    failuresPerAccount: 30\n");
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  struct Account {
    const char* path;
    nlohmann::json right;
    nlohmann::json wrong;
  };
  const Account accounts[] = {
      {"/user/login",
       {{"email", "lockout@example.com"}, {"password", kPassword}},
       {{"email", "lockout@example.com"}, {"password", "wrong"}}},
      {"/admin/login",
       {{"username", "lockout-admin"}, {"password", kPassword}},
       {{"username", "lockout-admin"}, {"password", "wrong"}}},
  };
  for (const auto& account : accounts) {
    SCOPED_TRACE(account.path);
    auto from = [&](const char* address, const nlohmann::json& body) {
      return client.Post(account.path, body, {{"X-Forwarded-For", address}});
    };
    for (int i = 0; i < 10; ++i) ASSERT_EQ(from("198.51.100.1", account.wrong).json["code"], 1001);
    auto locked = from("198.51.100.1", account.right);
    EXPECT_EQ(locked.json["code"], 3) << locked.body;
    EXPECT_EQ(locked.json["message"], kTooMany);
    auto elsewhere = from("198.51.100.2", account.right);
    EXPECT_EQ(elsewhere.json["code"], 0) << elsewhere.body;
  }
}

// Twelve addresses sending ten wrong passwords each (more than the account's ceiling, here 30)
// cannot keep the owner out, and guessing stays within the per-address budgets: past the
// ceiling no password is checked alone. A reader then signs in with the right password and the
// code mailed to the account (answer 1004 until it comes with it; one mail a minute, taken once);
// an administrator from a trusted network with the password alone, from elsewhere with the code
// of the authenticator app (used once).
TEST(ReaderAccount, ManyAddressesCannotKeepTheOwnerOut) {
  RegisterReader("siege@example.com");
  CreateAdmin("siege-admin");
  const std::string secret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
  auto app = StartApp("rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
                      "siege:\"\n  trustedProxies: \"127.0.0.1\"\n"
                      "  signIn:\n    perAddress: 100000\n    failuresPerAccount: 30\n"
                      "    trustedNetworks: \"192.0.2.0/24\"\n"
                      "admin:\n  totpSecret: \"" +
                      secret + "\"\n");
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  const auto post = [&](const char* path, const std::string& address, nlohmann::json body) {
    return client.Post(path, body, {{"X-Forwarded-For", address}});
  };
  // The siege: 12 x 10 wrong passwords of each account from 198.51.100.11 to .22.
  const auto siege = [&](const char* path, const nlohmann::json& wrong) {
    int checked = 0, coded = 0;
    for (int a = 11; a <= 22; ++a) {
      for (int i = 0; i < 10; ++i) {
        const int code = post(path, "198.51.100." + std::to_string(a), wrong).json["code"];
        checked += code == 1001 ? 1 : 0;
        coded += code == 1004 || code == 3 ? 1 : 0;
      }
    }
    EXPECT_EQ(checked, 30);  // the ceiling: no further password was compared
    EXPECT_EQ(checked + coded, 120);
  };

  const std::size_t mails = test_support::MessagesTo("siege@example.com").size();
  siege("/user/login", {{"email", "siege@example.com"}, {"password", "wrong"}});
  const nlohmann::json reader = {{"email", "siege@example.com"}, {"password", kPassword}};
  auto asked = post("/user/login", "203.0.113.50", reader);
  EXPECT_EQ(asked.json["code"], 1004) << asked.body;
  EXPECT_EQ(asked.json["message"],
            "Too many wrong passwords were tried on this account: enter the code mailed to you");
  const std::string message = test_support::WaitForMessageTo("siege@example.com", mails + 1);
  const std::string code = test_support::ResetCodeIn(message);
  ASSERT_EQ(code.size(), resetcode::kLength) << message;
  EXPECT_EQ(test_support::MessagesTo("siege@example.com").size(), mails + 1);  // one a minute
  auto with = [&](nlohmann::json body, const std::string& one_time) {
    body["code"] = one_time;
    return body;
  };
  EXPECT_EQ(post("/user/login", "203.0.113.50", with(reader, WrongCode(code))).json["code"], 4);
  EXPECT_EQ(post("/user/login", "203.0.113.50",
                 with({{"email", "siege@example.com"}, {"password", "wrong"}}, code))
                .json["code"],
            1001);
  // An address that spent its budget stays refused, with the code too.
  EXPECT_EQ(post("/user/login", "198.51.100.11", with(reader, code)).json["code"], 3);
  auto in = post("/user/login", "203.0.113.50", with(reader, code));
  ASSERT_EQ(in.json["code"], 0) << in.body;
  EXPECT_EQ(Client().Get("/user/info", Bearer(in.json["data"]["token"])).json["code"], 0);
  EXPECT_EQ(post("/user/login", "203.0.113.51", with(reader, code)).json["code"], 4);  // taken

  siege("/admin/login", {{"username", "siege-admin"}, {"password", "wrong"}});
  const nlohmann::json admin = {{"username", "siege-admin"}, {"password", kPassword}};
  auto needs = post("/admin/login", "203.0.113.60", admin);
  EXPECT_EQ(needs.json["code"], 1004) << needs.body;
  EXPECT_EQ(needs.json["message"],
            "Too many wrong passwords were tried on this account: enter the code of your "
            "authenticator app");
  EXPECT_EQ(post("/admin/login", "192.0.2.9", admin).json["code"], 0);  // a trusted network
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string key = *totp::DecodeBase32(secret);
  const std::string current = totp::CodeAt(key, now / totp::kStepSeconds);
  const std::string stale = totp::CodeAt(key, now / totp::kStepSeconds - 5);
  EXPECT_EQ(post("/admin/login", "203.0.113.60", with(admin, stale)).json["code"], 4);
  auto second = post("/admin/login", "203.0.113.60", with(admin, current));
  EXPECT_EQ(second.json["code"], 0) << second.body;
  EXPECT_EQ(post("/admin/login", "203.0.113.61", with(admin, current)).json["code"], 4);  // used
}

// Holds every thread and queue place of the server's hashing pool until the returned promise
// is set (or destroyed).
struct PoolHold {
  explicit PoolHold(password::HashPool& pool) {
    auto release = released.get_future().share();
    for (int i = 0; i < pool.threads() + pool.queue_limit(); ++i) {
      while (!pool.Submit([release] { release.wait(); })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  ~PoolHold() { released.set_value(); }
  std::promise<void> released;
};

// Hashing runs on a bounded pool of its own: when it is full, requests that need bcrypt answer
// HTTP 503 at once, and requests that do not keep being served.
TEST(ReaderAccount, FullHashingPoolAnswers503AndOtherRoutesAreServed) {
  RegisterReader("hash-busy@example.com");
  const nlohmann::json login = {{"email", "hash-busy@example.com"}, {"password", kPassword}};
  {
    PoolHold hold(State().app->hash_pool());
    auto busy = Client().Post("/user/login", login);
    EXPECT_EQ(busy.status, 503) << busy.body;
    auto reg = Client().Post(
        "/user/register",
        {{"email", "hash-busy-new@example.com"}, {"password", "p"}, {"password2", "p"}});
    EXPECT_EQ(reg.status, 503) << reg.body;
    EXPECT_EQ(
        CountRows("SELECT COUNT(1) AS n FROM users WHERE email = 'hash-busy-new@example.com'"), 0);

    // A crowd of sign-ins while the pool is full: each is refused at once, and an unrelated
    // route still answers among them.
    std::vector<std::future<long>> crowd;
    for (int i = 0; i < 64; ++i) {
      crowd.push_back(std::async(std::launch::async,
                                 [&] { return Client().Post("/user/login", login).status; }));
    }
    auto list = Client().Get("/category");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.json["code"], 0) << list.body;
    for (auto& f : crowd) EXPECT_EQ(f.get(), 503);
  }
  Login("/user/login", login);  // the pool takes work again
}

// Redis frozen (SIGSTOP: it accepts connections and never answers). Requests with a token fail
// with code 2 within the short Redis timeouts; requests without one are not held up; sign-in
// goes on without its limits; password resets are refused with code 2.
TEST(ReaderAccount, RedisThatDoesNotAnswer) {
  RegisterReader("black-hole@example.com");
  const nlohmann::json login = {{"email", "black-hole@example.com"}, {"password", kPassword}};
  const std::string token = Login("/user/login", login);
  test_support::RedisPause pause;
  if (!pause.paused()) GTEST_SKIP() << "no Redis pid file (REDIS_PID_FILE or STACK_DIR)";

  const auto start = std::chrono::steady_clock::now();
  auto info = Client().Get("/user/info", Bearer(token));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(info.json["code"], 2) << info.body;
  EXPECT_EQ(info.json["message"], "Token parsing failed");
  EXPECT_LT(waited, std::chrono::milliseconds(1500));

  const auto list_start = std::chrono::steady_clock::now();
  auto list = Client().Get("/category");
  EXPECT_EQ(list.json["code"], 0) << list.body;
  EXPECT_LT(std::chrono::steady_clock::now() - list_start, std::chrono::milliseconds(500));

  auto signed_in = Client().Post("/user/login", login);
  EXPECT_EQ(signed_in.json["code"], 0) << signed_in.body;

  auto reset =
      Client().Post("/user/editPass", ResetBody("black-hole@example.com", "Other#99", kVerifyCode));
  EXPECT_EQ(reset.json["code"], 2) << reset.body;
  EXPECT_EQ(Client().Post("/user/code", {{"email", "black-hole@example.com"}}).json["code"], 2);

  pause.Resume();
  auto back = Client().Get("/user/info", Bearer(token));
  EXPECT_EQ(back.json["code"], 0) << back.body;
}

}  // namespace
}  // namespace api_test
