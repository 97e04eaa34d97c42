// Routing: undeclared routes, path parameters, preflight requests and the nested group.
#include <string>
#include <vector>

#include "tests/http/frame.h"

namespace frame_test {
namespace {

using test_support::HeaderList;

// These tests send requests through the shared fixture's client and tell from status, headers and
// JSON envelope which part of the server answered. A path or method that matches no route gets a
// plain 404, while errors raised behind a route come back in the envelope with a numeric code. The
// tables check one rule per row, and a row's name is traced so that a failure points to it. The
// last test calls the path function directly, with no server between.
class RoutingTest : public FrameTest {};

TEST_F(RoutingTest, UndeclaredRoutesAnswerPlainNotFoundWithoutMiddleware) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    HeaderList headers;
  };
  // Each row misses the declared routes in its own way: "/item" has one segment too few for
  // "/item/{id}" and "/item/1/more" one too many. OPTIONS counts as a preflight only when it names
  // a requested method that the path declares, so the last two rows fall through to 404.
  const std::vector<Case> cases = {
      {"unknown path", "GET", "/recommend/info", {}},
      {"declared path, other method", "PUT", "/echo", {}},
      {"prefix of a declared path", "GET", "/item", {}},
      {"longer than a declared path", "GET", "/item/1/more", {}},
      {"options without a requested method", "OPTIONS", "/echo", {}},
      {"options asking for an undeclared method",
       "OPTIONS",
       "/echo",
       {{"Access-Control-Request-Method", "DELETE"}}},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = client.Send(c.method, c.path, {}, {}, c.headers);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "Not Found");
    EXPECT_TRUE(res.Header("Content-Type").starts_with("text/plain"));
    EXPECT_FALSE(res.HasHeader("Access-Control-Allow-Origin"));  // no middleware ran
  }
}

TEST_F(RoutingTest, PathParametersFillTheirFieldAndWinOverQueryAndBody) {
  const auto client = Client();
  auto res = client.Get("/item/42");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.json["data"]["id"], 42);

  res = client.Get("/item/42/");  // a trailing slash names the same route
  EXPECT_EQ(res.json["data"]["id"], 42);

  // %34 is the digit 4 and %32 the digit 2, so the parameter reads 42 again.
  res = client.Get("/item/%34%32");  // the path is percent-decoded once
  EXPECT_EQ(res.json["data"]["id"], 42);

  // The id the route (and a permission check) judged is the id the handler gets.
  res = client.Get("/item/42?id=7&source=query");
  // The query's 7 loses to the path's 42, but `source` has no place in the path and so is taken
  // from the query.
  EXPECT_EQ(res.json["data"]["id"], 42);
  EXPECT_EQ(res.json["data"]["source"], "query");
  // A JSON body is read even on a GET; here too its `id` gives way to the path and its `source` is
  // kept.
  res = client.Send("GET", "/item/42", R"({"id":7,"source":"body"})", "application/json");
  EXPECT_EQ(res.json["data"]["id"], 42) << res.body;
  EXPECT_EQ(res.json["data"]["source"], "body");

  // "abc" does not convert to the integer field, so the answer is an error envelope with null
  // data.
  res = client.Get("/item/abc");
  EXPECT_EQ(res.json["code"], 51);
  EXPECT_TRUE(res.json["data"].is_null());
}

TEST_F(RoutingTest, PreflightGetsCorsHeadersAndTheSuccessEnvelopeWithoutReachingTheGuard) {
  // Read before the request and compared after it, so guard runs counted earlier do not disturb
  // the check.
  const int guard_before = fixture_->guard_runs.load();
  // X-Deny would make the guard refuse, as the next test shows; a success envelope here therefore
  // means that the guard was passed by. Accept-Language picks the Chinese message.
  const auto res = Client().Options("/guarded", {{"Access-Control-Request-Method", "GET"},
                                                 {"X-Deny", "1"},
                                                 {"Accept-Language", "zh-CN"},
                                                 {"Origin", "https://app.example"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_EQ(res.body, R"({"code":0,"message":"操作成功","data":null})");
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "https://app.example");
  EXPECT_EQ(fixture_->guard_runs.load(), guard_before);
}

TEST_F(RoutingTest, NestedGroupRunsThePublicChainThenItsOwn) {
  const auto client = Client();
  auto res = client.Get("/guarded");
  EXPECT_EQ(res.json["code"], 0);
  EXPECT_EQ(res.json["data"]["success"], true);

  // The refusal travels in the envelope: code 7 with HTTP status 200.
  res = client.Get("/guarded", {{"X-Deny", "1"}, {"Accept-Language", "en-US"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.json["code"], 7);
  EXPECT_EQ(res.json["message"], "No permission to perform this operation");
  EXPECT_TRUE(res.json["data"].is_null());
  // With neither Origin nor Referer sent, the allowed origin falls back to "*".
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "*");  // CORS ran before the guard
}

TEST_F(RoutingTest, CorsHeadersFollowOriginRefererAndRequestedHeaders) {
  struct Case {
    const char* name;
    HeaderList headers;
    const char* origin;
    // What follows the fixed list, its leading comma included; empty when nothing is appended.
    const char* allow_headers_tail;
  };
  // For "X-Language, Authorization" the names are split at commas and trimmed; Authorization is
  // already listed, so only ",X-Language" is added. Lower-case "authorization" counts as a new
  // name, and the blank entry in "X-A ,, X-B" is dropped. The Referer row keeps port 9000 but
  // loses path, query and fragment.
  const std::vector<Case> cases = {
      {"nothing sent", {}, "*", ""},
      {"origin wins over referer",
       {{"Origin", "http://a.example:8080"}, {"Referer", "https://b.example/x"}},
       "http://a.example:8080",
       ""},
      {"referer keeps scheme and host only",
       {{"Referer", "https://b.example:9000/p/q?x=1#f"}},
       "https://b.example:9000",
       ""},
      {"unparsable referer is sent back as is", {{"Referer", "not a url"}}, "not a url", ""},
      {"requested headers not among the eight are appended",
       {{"Access-Control-Request-Headers", "X-Language, Authorization"}},
       "*",
       ",X-Language"},
      {"the comparison is exact",
       {{"Access-Control-Request-Headers", "authorization,X-A ,, X-B"}},
       "*",
       ",authorization,X-A,X-B"},
  };
  // Compared as one string, so the order of the names and the missing spaces matter too.
  const std::string base =
      "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An error envelope carries the headers too.
    const auto res = client.Get("/outcome?case=coded", c.headers);
    EXPECT_EQ(res.json["code"], 7);
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.origin);
    EXPECT_EQ(res.Header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(res.Header("Access-Control-Max-Age"), "3628800");
    EXPECT_EQ(res.Header("Access-Control-Allow-Methods"),
              "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
    EXPECT_EQ(res.Header("Access-Control-Allow-Headers"), base + c.allow_headers_tail);
    EXPECT_FALSE(res.HasHeader("Access-Control-Expose-Headers"));
  }
}

TEST_F(RoutingTest, LanguageComesFromAcceptLanguageThenLangThenXLanguage) {
  struct Case {
    const char* name;
    // Appended to a URL that already has a query, so it starts with "&" or is empty.
    const char* query;
    HeaderList headers;
    const char* message;
  };
  const char* zh = "没有权限执行该操作";
  const char* en = "No permission to perform this operation";
  // The header is judged by its first tag, cut at the semicolon: "zh-CN;q=0.9" gives "zh-CN".
  // "en-US ;q=1" leaves "en-US " with its space, which matches no served tag, so `lang` decides. A
  // source with an unsupported tag is passed over, and English is the last resort.
  const std::vector<Case> cases = {
      {"default", "", {}, en},
      {"first listed tag", "", {{"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}}, zh},
      {"quality cut off", "", {{"Accept-Language", "zh-CN;q=0.9"}}, zh},
      {"bare zh is not served", "", {{"Accept-Language", "zh"}}, en},
      {"tags compare exactly", "", {{"Accept-Language", "zh-cn"}}, en},
      {"space before the semicolon stays", "&lang=zh-CN", {{"Accept-Language", "en-US ;q=1"}}, zh},
      {"lang after an unsupported header", "&lang=zh-CN", {{"Accept-Language", "fr-FR"}}, zh},
      {"lang wins over X-Language", "&lang=en-US", {{"X-Language", "zh-CN"}}, en},
      {"X-Language alone", "", {{"X-Language", "zh-CN"}}, zh},
      {"Accept-Language wins over both",
       "&lang=en-US",
       {{"Accept-Language", "zh-CN"}, {"X-Language", "en-US"}},
       zh},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = client.Get(std::string("/outcome?case=coded") + c.query, c.headers);
    EXPECT_EQ(res.json["code"], 7);
    EXPECT_EQ(res.json["message"], c.message);
  }
  // `lang` may come in a JSON body as well.
  const auto res = client.Post("/echo", {{"name", "n"}, {"channel", 1}, {"lang", "zh-CN"}});
  EXPECT_EQ(res.json["message"], "操作成功");
}

// The one form of a path that the router matches on and the permission check judges.
TEST(CanonicalPathTest, EmptySegmentsAreDropped) {
  // "/activity//12/status/" loses the empty segment in the middle and the one at the end. A path
  // with no segments left, even an empty one, becomes "/".
  const std::pair<const char*, const char*> cases[] = {
      {"/category", "/category"},
      {"/category/", "/category"},
      {"//category", "/category"},
      {"/category//", "/category"},
      {"/activity//12/status/", "/activity/12/status"},
      {"/", "/"},
      {"", "/"},
      {"///", "/"},
  };
  for (const auto& [path, canonical] : cases) {
    EXPECT_EQ(fw::http::CanonicalPath(path), canonical) << path;
  }
}

}  // namespace
}  // namespace frame_test
