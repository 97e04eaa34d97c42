// Whole answers, byte for byte: the envelope and data of each kind of route as clients receive
// them (key order, escapes, null for an empty list and a missing platform, error envelopes).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

// Compares complete response bodies as text, so a changed key order, escape or null fails even
// where the parsed JSON would still be equal. Tests prepare rows in the shared database, send a
// request through the client and format the ids the database assigned into the expected text. The
// message is part of the compared bytes, so the requests ask for English explicitly; signed-in
// ones add that header to the bearer token.
const test_support::HeaderList kEnglish = {{"Accept-Language", "en-US"}};

test_support::HeaderList English(const std::string& token) {
  auto headers = Bearer(token);
  headers.insert(headers.end(), kEnglish.begin(), kEnglish.end());
  return headers;
}

// The query must take one parameter and select a column called id. A missing row records a failure
// without stopping the test, and the caller goes on with 0.
std::int64_t IdWhere(const std::string& sql, const std::string& value) {
  auto row = State().database->Execute(sql, {value});
  EXPECT_TRUE(row.has_value() && !row->rows.empty()) << sql;
  return row && !row->rows.empty() ? row->rows[0].Int("id") : 0;
}

TEST(AnswerBytes, CategoryListWithEscapedTextsAndEmptyList) {
  // Both tables are emptied because the totals are compared literally: a category left by another
  // test would change the 0 here and the 1 below.
  Exec("DELETE FROM books");
  Exec("DELETE FROM categories");
  const auto client = Client();
  EXPECT_EQ(client.Get("/category?page=1&size=20", kEnglish).body,
            R"({"code":0,"message":"Operation successful","data":{"total":0,"list":null}})");

  // Mixes characters that must be escaped (quote, backslash, tab, control byte 1) with ones that
  // must pass unchanged (slash, emoji, Chinese character).
  const std::string name = "q\"b\\s\t/😀中\x01";
  Exec(
      "INSERT INTO categories (name, channel, created_at, updated_at) "
      "VALUES (?, 2, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {name});
  const auto id = IdWhere("SELECT id FROM categories WHERE name = ?", name);
  // fmt turns doubled braces into single ones, so only the lone {} takes the id and the closing
  // }}]}}}} comes out as }]}}.
  EXPECT_EQ(client.Get("/category?page=1&size=20", kEnglish).body,
            fmt::format(R"({{"code":0,"message":"Operation successful","data":{{"total":1,)"
                        R"("list":[{{"id":{},"name":"q\"b\\s\t/😀中\u0001","channel":2}}]}}}})",
                        id));
}

TEST(AnswerBytes, SystemVersionMapsAndMissingPlatform) {
  Exec("DELETE FROM `system`");
  // The stored keys run version, force, a, but the answer has them sorted: a, force, version. The
  // platforms keep ios before android, and the unstored android is null.
  Exec("INSERT INTO `system` (`key`, `value`) VALUES ('version', ?)",
       {std::string(R"({"ios":{"version":"1.2.0","force":"true","a":"\n"}})")});
  EXPECT_EQ(Client().Get("/system/version", kEnglish).body,
            R"({"code":0,"message":"Operation successful","data":{"ios":{"a":"\n","force":"true",)"
            R"("version":"1.2.0"},"android":null}})");
}

TEST(AnswerBytes, AccountInfoAndSuccessRecords) {
  const auto admin_id = CreateAdmin("bytes-admin");
  EXPECT_EQ(Client().Get("/admin/info", English(AdminToken("bytes-admin"))).body,
            fmt::format(R"({{"code":0,"message":"Operation successful","data":{{"id":{},)"
                        R"("username":"bytes-admin","role":"admin"}}}})",
                        admin_id));

  const auto reader_id = RegisterReader("bytes@example.com");
  EXPECT_EQ(Client().Get("/user/info", English(ReaderToken("bytes@example.com"))).body,
            fmt::format(R"({{"code":0,"message":"Operation successful","data":{{"id":{},)"
                        R"("username":"bytes","avatar":"","email":"bytes@example.com","points":0,)"
                        R"("backgroundUrl":"","attentionCount":0,"role":"","isAuthor":false,)"
                        R"("authorStatus":0}}}})",
                        reader_id));

  EXPECT_EQ(
      Client()
          .Post(
              "/user/register",
              {{"email", "bytes2@example.com"}, {"password", kPassword}, {"password2", kPassword}},
              kEnglish)
          .body,
      R"({"code":0,"message":"Operation successful","data":{"success":true}})");
}

TEST(AnswerBytes, ErrorEnvelopesCarryNullData) {
  // The account must exist for the wrong password below to be answered with 1001.
  RegisterReader("bytes-error@example.com");
  const auto client = Client();
  struct Case {
    const char* name;
    test_support::HttpResponse response;
    const char* body;
  };
  // The requests are sent while this list is built; the loop only compares the kept responses.
  const std::vector<Case> cases = {
      {"validation",
       client.Post("/user/register", {{"password", "x"}, {"password2", "x"}}, kEnglish),
       R"({"code":51,"message":"Request parameter error","data":null})"},
      {"coded error",
       client.Post("/user/login", {{"email", "bytes-error@example.com"}, {"password", "wrong"}},
                   kEnglish),
       R"({"code":1001,"message":"Incorrect password","data":null})"},
      {"permission denied", client.Get("/user/info", kEnglish),
       R"({"code":7,"message":"No permission to perform this operation","data":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.body, c.body);
    EXPECT_EQ(c.response.Header("Content-Type"), "application/json");
  }
}

}  // namespace
}  // namespace api_test
