// The route table as the server declares it, against the built-in policy: every protected route
// has a rule (or is one of the routes the policy deliberately closes), and the public group holds
// only the routes meant to bypass authentication.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "api/access.h"
#include "internal/cmd/api_doc.h"
#include "internal/cmd/builtin_rules.h"
#include "internal/cmd/controllers.h"
#include "internal/cmd/routes.h"
#include "internal/service/registry.h"
#include "utility/jwt/jwt.h"
#include "utility/policy/builtin_rules.h"
#include "utility/policy/enforcer.h"
#include "utility/policy/model.h"

namespace {

// "METHOD /path" of a declared route, with its parameters as written ("{id}").
std::string Name(const fw::http::Route& route) {
  return route.method + " " + route.meta.path;
}

// A concrete path of a route: each "{x}" parameter replaced by a value.
std::string SamplePath(const fw::http::Route& route) {
  std::string path;
  for (const auto& segment : route.segments) {
    path += '/';
    path += segment.size() > 2 && segment.front() == '{' ? std::string("7") : segment;
  }
  return path;
}

// The routes no rule names: refused to every caller, administrators included.
const std::set<std::string> kClosed = {
    "POST /book/history/remove",
    "POST /recommend/upload-cover",
};

// The routes of the public group: sign-in, registration and password reset.
const std::set<std::string> kPublic = {
    "POST /admin/login",   "POST /author/login", "POST /user/code",
    "POST /user/editPass", "POST /user/login",   "POST /user/register",
};

struct Table {
  service::Registry services;
  cmd::Controllers controllers{services};
  jwt::Tokens tokens{"route-table-test-key-0123456789abcdef", nullptr};
  std::shared_ptr<const policy::Enforcer> enforcer;
  fw::http::Router router;

  Table() {
    auto model = policy::LoadModel(
        (std::filesystem::path(BRIMLET_SOURCE_DIR) / "config" / "permission.conf").string());
    EXPECT_TRUE(model.has_value());
    policy::EnforcerBuilder builder(model.value_or(policy::Model{}));
    for (const auto& g : policy::BuiltinGroupingRules()) builder.AddGrouping(g);
    for (const auto& p : cmd::BuiltinPolicyRules()) builder.AddPolicy(p);
    enforcer = builder.Build();
    cmd::DeclareRoutes(router, controllers, tokens, *enforcer);
  }
};

// Whether some built-in rule, of any role, names this method and path.
bool HasRule(const std::string& method, const std::string& path) {
  for (const auto& rule : cmd::BuiltinPolicyRules()) {
    if (rule.method == method && policy::PathMatch(path, rule.path)) return true;
  }
  return false;
}

TEST(PolicyRoutesTest, EveryProtectedRouteHasARuleOrIsClosedByName) {
  Table table;
  std::size_t protected_routes = 0;
  for (const auto& route : table.router.routes()) {
    if (route.group->name() != "protected") continue;
    ++protected_routes;
    const std::string name = Name(route);
    SCOPED_TRACE(name);
    const bool closed = kClosed.contains(name);
    EXPECT_EQ(HasRule(route.method, SamplePath(route)), !closed)
        << (closed ? "a rule opens a route the policy keeps closed"
                   : "no built-in rule: the route would answer 7 to everyone");
    // Administrators inherit every role, so a route with a rule is open to them.
    EXPECT_EQ(table.enforcer->HasPermission("admin", SamplePath(route), route.method), !closed);
  }
  EXPECT_GT(protected_routes, 0u);
}

// Each route's declaration names who may call it, and the policy the server starts with agrees:
// the declared role is the lowest the built-in enforcer admits, a route declared nobody admits
// no role, and only the routes of the public group are declared public.
TEST(PolicyRoutesTest, DeclaredAccessIsWhatThePolicyAdmits) {
  Table table;
  for (const auto& route : table.router.routes()) {
    SCOPED_TRACE(Name(route));
    const std::string declared = route.meta.access;
    if (route.group->name() != cmd::kProtectedGroup) {
      EXPECT_EQ(declared, api::access::kPublic);
      continue;
    }
    const std::string lowest = cmd::LowestRole(*table.enforcer, route.method, route.meta.path);
    EXPECT_EQ(lowest.empty() ? std::string(api::access::kNobody) : lowest, declared);
  }
}

TEST(PolicyRoutesTest, PublicGroupHoldsOnlyTheRoutesWithoutAuthentication) {
  Table table;
  std::set<std::string> open;
  std::set<std::string> guarded;
  for (const auto& route : table.router.routes()) {
    const std::string name = Name(route);
    if (route.group->name() == "protected") {
      guarded.insert(name);
    } else {
      EXPECT_EQ(route.group->name(), "root") << name;
      open.insert(name);
    }
  }
  EXPECT_EQ(open, kPublic);
  for (const auto& name : open) EXPECT_FALSE(guarded.contains(name)) << name;
}

}  // namespace
