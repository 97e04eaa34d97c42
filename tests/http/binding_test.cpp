// Binding parameters into request records: sources, conversions and validation rules.
#include <string>
#include <vector>

#include "tests/http/frame.h"

namespace frame_test {
namespace {

using nlohmann::json;

// Sends parameters to the test server as JSON, query text, forms and multipart parts, and reads
// the bound record back from the echoed data. Refused input shows up as code 51 in the envelope,
// so most cases compare only that code. The tests move from conversions to validation rules, then
// to files and finally to very deep values. Those last are given to the binder directly as well as
// through the server, because a parser may stop them before the binder sees them.
class BindingTest : public FrameTest {};

TEST_F(BindingTest, JsonValuesAndTextsConvertToTheDeclaredTypes) {
  const auto res = Client().Post("/echo", {{"name", 123},
                                           {"channel", "12"},
                                           {"count", 9007199254740993},
                                           {"big", "18446744073709551615"},
                                           {"ratio", "2.5"},
                                           {"flag", "1"},
                                           {"ids", json::array({1, "2"})},
                                           {"tags", json::array({"a", 3})},
                                           {"ignored", {{"x", 1}}}});
  ASSERT_EQ(res.json["code"], 0) << res.body;
  const json& d = res.json["data"];
  EXPECT_EQ(d["name"], "123");
  EXPECT_EQ(d["channel"], 12);
  // This is 2^53 + 1, the first integer a double cannot hold; a conversion by way of a double
  // would give 9007199254740992.
  EXPECT_EQ(d["count"], 9007199254740993);
  // The largest unsigned 64-bit value, 2^64 - 1, which does not fit a signed 64-bit integer.
  EXPECT_EQ(d["big"], 18446744073709551615ULL);
  EXPECT_EQ(d["ratio"], 2.5);
  EXPECT_EQ(d["flag"], true);
  EXPECT_EQ(d["ids"], json::array({1, 2}));
  EXPECT_EQ(d["tags"], json::array({"a", "3"}));
}

TEST_F(BindingTest, QueryFormAndMultipartFillTheSameRecord) {
  const auto client = Client();
  // Repeated keys become lists; a single value is a list of one.
  auto res = client.Send("POST", "/echo?name=q&channel=1&ids=4&ids=5&tags=x&flag=false");
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["ids"], json::array({4, 5}));
  EXPECT_EQ(res.json["data"]["tags"], json::array({"x"}));
  EXPECT_EQ(res.json["data"]["flag"], false);

  // The & inside the name must arrive escaped or it would split the field in two. Keys written as
  // ids[] fill the same list field as plain repeated ids do.
  res = client.Form("POST", "/echo",
                    {{"name", "a b&c"}, {"channel", "0"}, {"ids[]", "7"}, {"ids[]", "8"}});
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["name"], "a b&c");
  EXPECT_EQ(res.json["data"]["ids"], json::array({7, 8}));

  // Parts with an empty file name and content type are ordinary text fields, so they bind and
  // convert like form values.
  res = client.Multipart("POST", "/echo", {{"name", "名字", "", ""}, {"channel", "3", "", ""}});
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["name"], "名字");
  EXPECT_EQ(res.json["data"]["channel"], 3);

  // The body wins over the query; unsent fields keep their zero value.
  res = client.Post("/echo?name=query&count=5", {{"name", "body"}, {"channel", 2}});
  EXPECT_EQ(res.json["data"]["name"], "body");
  // Precedence works field by field: the body has no count, so the 5 from the query remains
  // although name came from the body.
  EXPECT_EQ(res.json["data"]["count"], 5);
  EXPECT_EQ(res.json["data"]["ratio"], 0.0);
  EXPECT_TRUE(res.json["data"]["ids"].is_null());
}

TEST_F(BindingTest, UnconvertibleValuesAreValidationFailures) {
  struct Case {
    const char* name;
    json body;
  };
  // Each body has one bad value and is valid otherwise, so the failure can only come from that
  // value. 2147483648 is 2^31, one past the largest 32-bit int.
  const std::vector<Case> cases = {
      {"letters for a number", {{"name", "n"}, {"channel", "12a"}}},
      {"fraction for an integer", {{"name", "n"}, {"channel", 1.5}}},
      {"beyond int range", {{"name", "n"}, {"channel", 2147483648LL}}},
      {"negative unsigned", {{"name", "n"}, {"channel", 1}, {"big", -1}}},
      {"object for a text", {{"name", {{"a", 1}}}, {"channel", 1}}},
      {"array for a scalar", {{"name", "n"}, {"channel", json::array({1})}}},
      {"word for a boolean", {{"name", "n"}, {"channel", 1}, {"flag", "yes"}}},
      {"nested list element",
       {{"name", "n"}, {"channel", 1}, {"ids", json::array({json::array({1})})}}},
      {"letters in a list", {{"name", "n"}, {"channel", 1}, {"ids", json::array({"x"})}}},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = client.Post("/echo", c.body, {{"Accept-Language", "zh-CN"}});
    // A validation failure is told by the envelope's code, not by the HTTP status.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.json["code"], 51);
    EXPECT_EQ(res.json["message"], "请求参数错误");
    EXPECT_TRUE(res.json["data"].is_null());
  }
  // JSON that breaks off in the middle gets the same code as a value that fails to convert.
  const auto malformed = client.Send("POST", "/echo", R"({"name":"n",)", "application/json");
  EXPECT_EQ(malformed.json["code"], 51);
}

TEST_F(BindingTest, RulesJudgeTheParametersAsSent) {
  struct Case {
    const char* name;
    json body;
    int code;
  };
  // A body that passes every rule. The two helpers below change or drop one key in a copy, so each
  // case breaks a single thing and the base stays intact for the next.
  const json ok = {{"status", 1}, {"password", "pw"}, {"password2", "pw"}};
  auto with = [&](const char* key, json value) {
    json body = ok;
    body[key] = std::move(value);
    return body;
  };
  auto without = [&](const char* key) {
    json body = ok;
    body.erase(key);
    return body;
  };
  // The cases show 1 and 3 accepted for status, while 0 and 2 are refused. Text is trimmed before
  // the comparison, so " 3 " counts as 3. An empty text or a null fails a required field just as a
  // missing key does.
  const std::vector<Case> cases = {
      {"all rules hold", ok, 0},
      {"listed value as text with spaces", with("status", " 3 "), 0},
      {"listed value as text", with("status", "1"), 0},
      {"value not listed", with("status", 2), 51},
      {"zero is present but not listed", with("status", 0), 51},
      {"required missing", without("status"), 51},
      {"required with wording missing", without("password"), 51},
      {"required empty text", with("password", ""), 51},
      {"required null", with("password", nullptr), 51},
      {"same differs", with("password2", "other"), 51},
      {"same missing", without("password2"), 51},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.Post("/rules", c.body).json["code"], c.code);
  }
}

TEST_F(BindingTest, RequiredPassesZeroFalseAndNonEmptyListsOnly) {
  struct Case {
    const char* name;
    json channel;
    int code;
  };
  // Zero must count as a sent value; a check for mere truthiness would refuse it along with the
  // empty list and object.
  const std::vector<Case> cases = {
      {"zero", 0, 0},
      {"false", false, 51},  // passes `required`, but false is not an integer
      {"empty list", json::array(), 51},
      {"empty object", json::object(), 51},
  };
  const auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.Post("/echo", {{"name", "n"}, {"channel", c.channel}}).json["code"], c.code);
  }
  EXPECT_EQ(client.Post("/echo", {{"name", "n"}}).json["code"], 51);  // left out
}

TEST_F(BindingTest, FileFieldsComeFromMultipartFileParts) {
  const auto client = Client();
  // The length is given because the data contains zero bytes: 8 signature bytes, 2 zeros and 6
  // letters make 16. Without it the string would end at the first zero, after 8 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
  auto res = client.Multipart("POST", "/upload",
                              {{"file", png, "cover.png", "image/png"}, {"title", "封面", "", ""}});
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["filename"], "cover.png");
  EXPECT_EQ(res.json["data"]["contentType"], "image/png");
  EXPECT_EQ(res.json["data"]["size"], 16);
  EXPECT_EQ(res.json["data"]["title"], "封面");

  // A text field of the same name is not a file.
  res = client.Multipart("POST", "/upload", {{"file", "text", "", ""}});
  EXPECT_EQ(res.json["code"], 51);
  // Leaving the file out altogether is refused too, even though the title is there.
  res = client.Post("/upload", {{"title", "t"}});
  EXPECT_EQ(res.json["code"], 51);
}

// A list nested `depth` deep, built without recursion (nlohmann frees it without recursion too).
json Nested(std::size_t depth) {
  json value = json::array();
  // Counting starts at 1 because the innermost empty list is already one level: a depth of 3 gives
  // [[[]]].
  for (std::size_t level = 1; level < depth; ++level) {
    json outer = json::array();
    // Moved, never copied: copying a json value recurses through its levels, and at 100000 of them
    // that could exhaust the stack in the test itself.
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// Binding judges a deeply nested value by its kind, never by walking it: each field type and
// each rule that compares texts, straight on the binder (whatever the parser's own bound).
TEST(DeepValueTest, DeeplyNestedValuesFailValidationWithoutRecursion) {
  constexpr std::size_t kDepth = 100000;
  struct Case {
    const char* name;
    const char* key;
    bool rules;  // bind RulesReq instead of EchoReq
  };
  // The same: rule is tried from both ends, with the deep value once in the field that carries the
  // rule and once in the field it is compared with.
  const std::vector<Case> cases = {
      {"text", "name", false},           {"integer", "channel", false},
      {"unsigned", "big", false},        {"number", "ratio", false},
      {"boolean", "flag", false},        {"integer list", "ids", false},
      {"text list", "tags", false},      {"in: rule", "status", true},
      {"same: rule", "password2", true}, {"other of same:", "password", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::Request request;
    // Start from a record that binds, so that the one key replaced next is the sole cause of the
    // error.
    request.params = c.rules ? json{{"status", 1}, {"password", "pw"}, {"password2", "pw"}}
                             : json{{"name", "n"}, {"channel", 1}};
    request.params[c.key] = Nested(kDepth);
    if (std::string_view(c.key) == "ids" || std::string_view(c.key) == "tags") {
      // A list holding the nested value.
      json list = json::array();
      // Moved for the same reason as in Nested.
      list.push_back(std::move(request.params[c.key]));
      request.params[c.key] = std::move(list);
    }
    // The two BindRecord calls return different result types, so each branch takes its error first
    // to give the conditional a common type.
    const fw::Error error = c.rules ? fw::http::BindRecord<RulesReq>(request).error()
                                    : fw::http::BindRecord<EchoReq>(request).error();
    EXPECT_EQ(error.code(), fw::kCodeValidation);
    // Written out in full, the value would take 200000 brackets, so a short message shows that it
    // was not dumped into the error.
    EXPECT_LT(error.What().size(), 200U) << error.What();
  }
  // Long texts are quoted by their start only.
  fw::Request request;
  // The trailing x makes the text no integer at all, so this is a conversion failure with a quoted
  // value of 100001 characters.
  request.params = json{{"name", "n"}, {"channel", std::string(100000, '7') + "x"}};
  const auto bound = fw::http::BindRecord<EchoReq>(request);
  ASSERT_FALSE(bound);
  EXPECT_LT(bound.error().What().size(), 200U);
}

TEST_F(BindingTest, DeeplyNestedBodyIsAValidationFailureAndTheServerGoesOn) {
  constexpr std::size_t kDepth = 100000;
  // The text is joined by hand, so no json value has to be built or serialized on the client side.
  const std::string body =
      R"({"name":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + R"(,"channel":1})";
  const auto client = Client();
  const auto res = client.Send("POST", "/echo", body, "application/json");
  EXPECT_EQ(res.json["code"], 51) << res.status;
  // A stack overflow would have ended the server process, so an ordinary request must still
  // succeed afterwards.
  EXPECT_EQ(client.Post("/echo", {{"name", "n"}, {"channel", 1}}).json["code"], 0);
}

}  // namespace
}  // namespace frame_test
