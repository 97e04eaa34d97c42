// Authentication and the permission check as clients meet them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

// Sends real requests and reads the outcome from the "code" in the JSON body, because a refusal
// still travels with HTTP status 200. Code 7 is a refused permission, 3 a header of the wrong
// shape and 2 a token that cannot be accepted. Tokens come from the account helpers, which
// register or create the account before signing in, so each test can run alone.
TEST(Access, GuestsReachGuestRoutesOnly) {
  EXPECT_EQ(Client().Get("/category").json["code"], 0);
  EXPECT_EQ(Client().Get("/system/version").json.value("code", -100) != 7, true);
  auto denied = Client().Get("/user/info", {{"Accept-Language", "zh-CN"}});
  EXPECT_EQ(denied.json["code"], 7);
  EXPECT_EQ(denied.json["message"], "没有权限执行该操作");
}

TEST(Access, MalformedAuthorizationHeaders) {
  const std::string token = ReaderToken("headers@example.com");
  struct Case {
    std::string header;
    int code;
  };
  // The scheme is matched with its case and needs the space after it. "Bearer " passes that test
  // with an empty token, so it fails later, as a bad token (2) and not as a bad header (3). The
  // appended "x" spoils a token that is otherwise good.
  const Case cases[] = {
      {"bearer " + token, 3}, {"Token " + token, 3}, {"Bearer", 3},
      {"Bearer ", 2},         {"Bearer x.y.z", 2},   {"Bearer " + token + "x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto res = Client().Get("/user/info", {{"Authorization", c.header}});
    EXPECT_EQ(res.json["code"], c.code) << res.body;
  }
  auto format = Client().Get("/user/info", {{"Authorization", "Token abc"}});
  EXPECT_EQ(format.json["message"], "Invalid token format");
}

TEST(Access, UndeclaredRouteIsNotFoundEvenWhenThePolicyNamesIt) {
  // An administrator's token is used so that a missing permission cannot be the cause of the
  // refusal.
  auto res = Client().Get("/recommend/info", Bearer(AdminToken()));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Not Found");
}

// Browsers send a preflight without the Authorization header, so demanding a token here would
// block the real request that follows.
TEST(Access, PreflightNeedsNoToken) {
  auto res = Client().Options("/user/info", {{"Access-Control-Request-Method", "GET"},
                                             {"Origin", "https://console.example.com"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.json["code"], 0) << res.body;
  EXPECT_TRUE(res.json["data"].is_null());
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "https://console.example.com");
}

// Redis holds the revocation list: without it token requests fail, tokenless ones do not, and
// service comes back by itself.
TEST(Access, RedisOutageFailsTokenRequestsUntilRedisReturns) {
  const char* stop = std::getenv("REDIS_STOP_CMD");
  const char* start = std::getenv("REDIS_START_CMD");
  if (stop == nullptr || start == nullptr) GTEST_SKIP() << "REDIS_STOP_CMD/REDIS_START_CMD unset";
  const std::string token = ReaderToken("outage@example.com");
  // The token is shown to work first, so the later failure can be put down to the outage.
  ASSERT_EQ(Client().Get("/user/info", Bearer(token)).json["code"], 0);

  ASSERT_EQ(std::system(stop), 0);
  // From here to the restart the checks are EXPECT: an ASSERT would leave the test with Redis
  // still stopped for those that follow.
  auto failed = Client().Get("/user/info", Bearer(token));
  EXPECT_EQ(failed.json["code"], 2);
  EXPECT_EQ(failed.json["message"], "Token parsing failed");
  EXPECT_EQ(Client().Get("/category").json["code"], 0);
  // Signing in needs no Redis: a new token is issued (it cannot be used until Redis returns).
  EXPECT_EQ(Client()
                .Post("/user/login", {{"email", "outage@example.com"}, {"password", kPassword}})
                .json["code"],
            0);

  ASSERT_EQ(std::system(start), 0);
  // Asked once, with no retry, so REDIS_START_CMD must return only when Redis is ready to answer.
  EXPECT_EQ(Client().Get("/user/info", Bearer(token)).json["code"], 0);
}

// The router takes "/category/" for "/category"; the permission check judges it the same way,
// for guests (GET only) and administrators alike.
TEST(Access, TrailingSlashIsJudgedLikeThePathWithout) {
  const std::string admin = AdminToken();
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    bool as_admin;
    int code;
  };
  const Case cases[] = {
      {"guest lists", "GET", "/category/", false, 0},
      {"guest lists, doubled slashes", "GET", "//category//", false, 0},
      {"guest may not add", "POST", "/category/", false, 7},
      {"admin lists", "GET", "/category/", true, 0},
      {"admin adds (an empty body fails validation after the check)", "POST", "/category/", true,
       51},
      {"guest on a reader route", "GET", "/user/info/", false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto headers = c.as_admin ? Bearer(admin) : test_support::HeaderList{};
    // The view makes this a comparison of text; two plain char pointers would be compared by
    // address.
    auto res = std::string_view(c.method) == "GET"
                   ? Client().Get(c.path, headers)
                   : Client().Json(c.method, c.path, nlohmann::json::object(), headers);
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json["code"], c.code) << res.body;
  }
}

}  // namespace
}  // namespace api_test
