#include "internal/cmd/builtin_rules.h"

#include <string>

#include "api/access.h"
#include "internal/cmd/controllers.h"
#include "internal/cmd/routes.h"
#include "internal/service/registry.h"

namespace cmd {
namespace {

// The policy's form of a route's path: its "{name}" segments match any one segment ("*").
std::string PatternOf(const fw::http::Route& route) {
  std::string out;
  for (const std::string& segment : route.segments) {
    out += '/';
    out += segment.starts_with('{') ? std::string("*") : segment;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

std::vector<policy::PolicyRule> PolicyRulesOf(const fw::http::Router& router) {
  std::vector<policy::PolicyRule> rules;
  for (const fw::http::Route& route : router.routes()) {
    const std::string_view access = route.meta.access;
    if (route.group->name() != kProtectedGroup || access == api::access::kNobody) continue;
    const char* description = route.meta.access_description != nullptr
                                  ? route.meta.access_description
                                  : route.meta.summary;
    rules.push_back({std::string(access), PatternOf(route), route.method, description});
  }
  return rules;
}

const std::vector<policy::PolicyRule>& BuiltinPolicyRules() {
  static const std::vector<policy::PolicyRule> rules = [] {
    // The routes are only read here, never called.
    const service::Registry no_services;
    const Controllers controllers(no_services);
    fw::http::Router router;
    DeclareRouteTable(router, controllers);
    std::vector<policy::PolicyRule> all = PolicyRulesOf(router);
    // No route answers GET /recommend/info (a request for it is answered 404 before the policy
    // is asked); the rule stays part of the policy that deployments already store.
    all.push_back({api::access::kAdmin, "/recommend/info", "GET", "获取推荐详情"});
    return all;
  }();
  return rules;
}

}  // namespace cmd
