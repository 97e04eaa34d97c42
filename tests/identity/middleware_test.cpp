// Authentication and the permission check, run as a chain on hand-built requests, with real
// tokens verified against a real Redis.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "framework/core/text.h"
#include "internal/cmd/builtin_rules.h"
#include "internal/middleware/auth.h"
#include "internal/middleware/permission.h"
#include "tests/identity/identity_env.h"
#include "utility/ecode/ecode.h"
#include "utility/policy/builtin_rules.h"

namespace {

// Sends request states built in memory through one or both middlewares and checks what they leave
// behind. The fixture's Run hands each middleware a continuation for the next one, so a refusal
// shows up as a chain that did not reach its end, with the reason in the state's error. Token
// issues the Authorization values from the same jwt::Tokens object that Auth verifies with. The
// permission cases use the shipped model file filled with the built-in rules, so an edit to either
// can change their outcome.
std::shared_ptr<const policy::Enforcer> BuiltinEnforcer() {
  // Three parent_path steps lead from tests/identity/middleware_test.cpp to the source root. The
  // path comes from __FILE__, so the source tree must still be there when the test runs.
  auto model =
      policy::LoadModel((std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                         "config" / "permission.conf")
                            .string());
  EXPECT_TRUE(model.has_value());
  policy::EnforcerBuilder builder(model.value_or(policy::Model{}));
  for (const auto& g : policy::BuiltinGroupingRules()) builder.AddGrouping(g);
  for (const auto& p : cmd::BuiltinPolicyRules()) builder.AddPolicy(p);
  return builder.Build();
}

class MiddlewareTest : public ::testing::Test {
 protected:
  // Runs the middleware in order; true when the end of the chain was reached.
  static bool Run(const std::vector<fw::http::Middleware>& chain, fw::RequestState& state) {
    // The context only points at the caller's state, so whatever a middleware sets is visible to
    // the test after Run returns.
    const fw::Ctx ctx(nullptr, &state);
    bool reached = false;
    // A std::function, because the lambda has to call itself by name. With two middlewares,
    // step(0) runs chain[0], its continuation runs step(1), and that one's continuation runs
    // step(2), which equals the size and sets reached. A middleware that does not call its
    // continuation ends the walk there. The continuations refer to locals of Run, so they must be
    // called before it returns.
    std::function<void(std::size_t)> step = [&](std::size_t i) {
      if (i == chain.size()) {
        reached = true;
        return;
      }
      chain[i](ctx, [&, i] { step(i + 1); });
    };
    step(0);
    return reached;
  }

  static fw::RequestState Request(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& authorization) {
    fw::RequestState state;
    state.request.method = method;
    state.request.path = path;
    // No value means no header at all, while an empty string adds a header with an empty value;
    // the guest test needs both.
    if (authorization) state.request.headers.Add("authorization", *authorization);
    return state;
  }

  std::string Token(std::int64_t id, const std::string& role) {
    auto token = tokens_.GenerateToken(id, role);
    EXPECT_TRUE(token.has_value());
    return "Bearer " + token.value_or("");
  }

  fw::redis::Pool redis_{identity_test::RedisConfig()};
  // Holds a pointer to redis_, so it must stay declared after it: members are built in this order
  // and destroyed in reverse.
  jwt::Tokens tokens_{"0123456789abcdefghijklmnopqrstuvwxyzAB", &redis_, 60};
  std::shared_ptr<const policy::Enforcer> enforcer_ = BuiltinEnforcer();
};

TEST_F(MiddlewareTest, AuthRefusesMalformedHeadersAndBadTokens) {
  const auto format = ecode::InvalidOperation.Sub("invalid_token_format");
  const auto parse = ecode::Fail.Sub("token_parse_failed");
  // Token returns the full header value; dropping the 7 characters of "Bearer " leaves the token
  // alone.
  const std::string bare = Token(1, "user").substr(7);
  struct Case {
    std::string header;
    fw::Error want;
  };
  // The space decides which error is due: "Bearer" lacks the full prefix and is a format error,
  // while "Bearer " has it and fails later, when the empty token is parsed.
  const Case cases[] = {
      {"bearer " + bare, format},  // the scheme's case counts
      {"Token " + bare, format},  {"Bearer", format},
      {"Bearer" + bare, format},  {bare, format},  // the scheme is required here
      {"Bearer ", parse},         {"Bearer not-a-token", parse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto state = Request("GET", "/user/info", c.header);
    EXPECT_FALSE(Run({middleware::Auth(tokens_)}, state));
    ASSERT_TRUE(state.error.has_value());
    EXPECT_TRUE(state.error->Is(c.want)) << state.error->What();
    EXPECT_EQ(state.id, 0);
  }
}

TEST_F(MiddlewareTest, AuthSetsTheCallerOrMakesAGuest) {
  for (const std::optional<std::string>& header :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto state = Request("GET", "/activity/sign", header);
    EXPECT_TRUE(Run({middleware::Auth(tokens_)}, state));
    EXPECT_FALSE(state.error.has_value());
    EXPECT_EQ(state.role, "guest");
    EXPECT_EQ(state.id, 0);
  }

  const std::string token = Token(77, "author");
  auto state = Request("GET", "/author/info", token);
  EXPECT_TRUE(Run({middleware::Auth(tokens_)}, state));
  EXPECT_FALSE(state.error.has_value());
  EXPECT_EQ(state.id, 77);
  EXPECT_EQ(state.role, "author");
  // ParseToken gets the whole header value here, scheme included.
  EXPECT_EQ(state.jti, tokens_.ParseToken(token)->JTI);

  tokens_.Revoke(state.jti);
  // A fresh state, so that nothing set by the accepted request can hide the refusal of the same
  // token.
  auto revoked = Request("GET", "/author/info", token);
  EXPECT_FALSE(Run({middleware::Auth(tokens_)}, revoked));
  ASSERT_TRUE(revoked.error.has_value());
  EXPECT_TRUE(revoked.error->Is(ecode::InvalidOperation.Sub("token_expired")));
}

// The path is percent-decoded client text (a path parameter may hold anything): the access
// lines of the authentication step carry it escaped, for guests and token holders alike.
TEST_F(MiddlewareTest, AuthLogsThePathEscaped) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = spdlog::default_logger();
  // The default logger is shared by the whole process, so the sink and the level set here have to
  // be undone below.
  logger->sinks().push_back(sink);
  const auto level = logger->level();
  logger->set_level(spdlog::level::info);
  const std::string forged = "/activity/7\n[info] forged\r\x1b[0m";
  for (const std::optional<std::string>& header :
       {std::optional<std::string>{}, std::optional<std::string>{Token(5, "admin")}}) {
    auto state = Request("PUT", forged, header);
    EXPECT_TRUE(Run({middleware::Auth(tokens_)}, state));
  }
  // Restored before the first ASSERT, which would return from the test and leave the extra sink in
  // the shared logger. pop_back removes the right sink because it was the last one added.
  logger->set_level(level);
  logger->sinks().pop_back();
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 2U);
  for (const std::string& line : lines) {
    // The formatter ends each line with a line break of its own; it is trimmed first so that the
    // search sees only breaks that came from the path.
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    EXPECT_EQ(text.find_first_of("\r\n\x1b"), std::string_view::npos) << line;
    EXPECT_NE(text.find(fw::LogText(forged)), std::string_view::npos) << line;
  }
}

TEST_F(MiddlewareTest, AuthThenPermissionDecides) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> role;  // none: no Authorization header
    bool allowed;
  };
  const Case cases[] = {
      {"GET", "/activity/sign", std::nullopt, true},
      {"POST", "/activity/sign", std::nullopt, false},
      {"POST", "/activity/sign", "user", true},
      {"GET", "/author/info", "user", false},
      {"GET", "/author/info", "author", true},
      {"GET", "/user/info", "admin", true},
      {"PATCH", "/activity/12/status", "admin", true},
      {"PATCH", "/activity/12/status", "author", false},
      {"GET", "/activity/items", "admin", true},
      {"POST", "/book/history/remove", "admin", false},
      {"POST", "/recommend/upload-cover", "admin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + c.role.value_or("guest"));
    auto state = Request(c.method, c.path,
                         c.role ? std::optional<std::string>(Token(5, *c.role)) : std::nullopt);
    // Auth has to come first, since Permission decides on the role that Auth puts into the state.
    const bool reached =
        Run({middleware::Auth(tokens_), middleware::Permission(*enforcer_)}, state);
    EXPECT_EQ(reached, c.allowed);
    if (c.allowed) {
      // The streamed message is evaluated only when the expectation fails, which is when an error
      // exists to be read.
      EXPECT_FALSE(state.error.has_value()) << state.error->What();
    } else {
      ASSERT_TRUE(state.error.has_value());
      EXPECT_TRUE(state.error->Is(ecode::Denied)) << state.error->What();
    }
  }
}

TEST_F(MiddlewareTest, PermissionWithoutARoleDenies) {
  // Guests may read this path, so the refusal can only come from the missing role.
  auto state = Request("GET", "/book/app/list", std::nullopt);  // Auth did not run
  EXPECT_FALSE(Run({middleware::Permission(*enforcer_)}, state));
  ASSERT_TRUE(state.error.has_value());
  EXPECT_TRUE(state.error->Is(ecode::Denied));
}

}  // namespace
