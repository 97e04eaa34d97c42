// The envelope the response middleware writes for each outcome, and the shapes of data.
#include <string>
#include <vector>

#include "tests/http/frame.h"

namespace frame_test {
namespace {

// Asks the test server for chosen outcomes and checks the whole reply: HTTP status, headers, code,
// message and data. Handler results and errors come back as a JSON envelope, while an exception
// that escapes the handler gives a plain-text 500. Where key order matters, the tests compare the
// raw body, because a parsed json object no longer shows the order in which its keys were sent.
class EnvelopeTest : public FrameTest {};

TEST_F(EnvelopeTest, EachOutcomeGetsItsCodeAndMessageInBothLanguages) {
  struct Case {
    const char* outcome;
    int code;
    const char* zh;
    const char* en;
  };
  // Database and internal failures share one general text and differ only in code, so the message
  // does not reveal the cause. A key with no catalogue entry is sent as it stands, in both
  // languages.
  const std::vector<Case> cases = {
      {"success", 0, "操作成功", "Operation successful"},
      {"coded", 7, "没有权限执行该操作", "No permission to perform this operation"},
      // A coded error with a sub-key reads the catalogue text of the sub-key.
      {"coded_sub", 2, "数据库查询失败", "Database query failed"},
      {"coded_sub_unknown", 2, "no_text_for_this_sub_key", "no_text_for_this_sub_key"},
      {"bare_coded", 10001, "not_a_catalogue_key", "not_a_catalogue_key"},
      {"coded_51", 51, "请求参数错误", "Request parameter error"},
      {"validation", 51, "请求参数错误", "Request parameter error"},
      {"database", 52, "服务器内部错误", "Internal server error"},
      // A write whose commit got no answer: neither done nor not done.
      {"unknown_outcome", 53, "操作结果未知，请查询后再试",
       "The outcome is not known; check before trying again"},
      {"internal", -1, "服务器内部错误", "Internal server error"},
      {"status401", 61, "未授权访问", "Unauthorized access"},
      {"status403", 61, "禁止访问", "Access forbidden"},
      {"status404", 65, "资源不存在", "Resource not found"},
      {"status418", 64, "未知错误", "Unknown error"},
      {"status200", 0, "操作成功", "Operation successful"},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    const std::string path = std::string("/outcome?case=") + c.outcome;
    const auto zh = client.Get(path, {{"Accept-Language", "zh-CN"}});
    const auto en = client.Get(path, {{"Accept-Language", "en-US"}});
    for (const auto* res : {&zh, &en}) {
      // Stops here if the body did not parse to an object, since the lookups by key below need
      // one.
      ASSERT_TRUE(res->json.is_object()) << res->body;
      EXPECT_EQ(res->Header("Content-Type"), "application/json");
      EXPECT_EQ(res->json["code"], c.code);
    }
    EXPECT_EQ(zh.json["message"], c.zh);
    EXPECT_EQ(en.json["message"], c.en);
    // The status a handler set stays; nobody sets one otherwise, so envelopes go out as 200.
    const std::string which = c.outcome;
    // The expected status is read from the case name: "status418" without its first 6 characters
    // gives 418. Every other case expects 200, even when its code is an error.
    EXPECT_EQ(zh.status, which.starts_with("status") ? std::stoi(which.substr(6)) : 200);
  }
}

TEST_F(EnvelopeTest, KeysComeInOrderAndSuccessCarriesTheRecord) {
  const auto res = Client().Get("/outcome");
  EXPECT_EQ(res.body, R"({"code":0,"message":"Operation successful","data":{"success":true}})");
}

TEST_F(EnvelopeTest, ResultTogetherWithErrorSendsBoth) {
  const auto res = Client().Get("/outcome?case=result_and_error");
  // An error does not discard the data: the handler's record travels beside the error's code and
  // message.
  EXPECT_EQ(res.json["code"], 1003);
  EXPECT_EQ(res.json["message"], "Book not found");
  EXPECT_EQ(res.json["data"]["partial"], true);
}

TEST_F(EnvelopeTest, InvalidUtf8IsReplacedNotThrown) {
  const auto res = Client().Get("/outcome?case=invalid_utf8");
  EXPECT_EQ(res.status, 200);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The JSON library's dump
  // throws on invalid UTF-8 by default, so replacement has to be asked for.
  EXPECT_EQ(res.json["data"]["text"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(EnvelopeTest, ResponseRecordsKeepDeclaredOrderAndNullForEmptyParts) {
  const auto client = Client();
  auto res = client.Get("/shape");
  // Empty parts differ by kind: a nested record keeps its zero values, a list, an optional or raw
  // JSON becomes null, and a map stays {}. With zeta first and alpha last, sorted keys would fail
  // the comparison.
  EXPECT_EQ(res.body, R"({"code":0,"message":"Operation successful","data":{"zeta":"z",)"
                      R"("row":{"id":0,"label":""},"rows":null,"attrs":{},"maybe":null,"raw":null,)"
                      R"("alpha":"a"}})");
  res = client.Get("/shape?fill=true");
  // Raw JSON keeps its own key order as well, with b before a.
  EXPECT_EQ(res.body, R"({"code":0,"message":"Operation successful","data":{"zeta":"z",)"
                      R"("row":{"id":7,"label":"seven"},"rows":[{"id":1,"label":"one"},)"
                      R"({"id":2,"label":"two"}],"attrs":{"k":"v"},"maybe":5,"raw":{"b":1,"a":2},)"
                      R"("alpha":"a"}})");
  // A record without fields is sent as null.
  res = client.Delete("/empty");
  EXPECT_EQ(res.body, R"({"code":0,"message":"Operation successful","data":null})");
}

TEST_F(EnvelopeTest, ThrowingHandlerGets500PlainTextWithCorsHeaders) {
  const auto client = Client();
  // The Origin header makes this a cross-origin request. Without the CORS header on the 500, a
  // browser would keep the error from the calling script.
  const auto res = client.Get("/outcome?case=throw", {{"Origin", "https://app.example"}});
  EXPECT_EQ(res.status, 500);
  EXPECT_TRUE(res.Header("Content-Type").starts_with("text/plain"));
  EXPECT_NE(res.body.find("handler exploded"), std::string::npos);
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "https://app.example");
  // The server keeps serving.
  EXPECT_EQ(client.Get("/outcome").json["code"], 0);
}

TEST_F(EnvelopeTest, RequestIdIsEchoedOrGenerated) {
  const auto client = Client();
  // An id sent by the client comes back unchanged; the two requests below send none and must each
  // get a different one.
  EXPECT_EQ(client.Get("/outcome", {{"X-Request-Id", "abc-123"}}).Header("X-Request-Id"),
            "abc-123");
  const std::string first = client.Get("/outcome").Header("X-Request-Id");
  const std::string second = client.Get("/nowhere").Header("X-Request-Id");
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace frame_test
