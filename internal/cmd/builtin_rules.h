// The permission policy's built-in rules, derived from the route declarations: each route of the
// protected group declares the lowest role that may call it (api/access.h), and that is its rule.
#pragma once

#include <vector>

#include "framework/http/router.h"
#include "utility/policy/rules.h"

namespace cmd {

// One rule per route of the router's protected group that some role may call: the declared
// role, the path with each "{name}" segment as "*", the method, and the declaration's access
// description (else its summary), in the order the routes are declared. Routes declared
// `nobody` get none.
std::vector<policy::PolicyRule> PolicyRulesOf(const fw::http::Router& router);

// The rules of the server's own route table (PolicyRulesOf), then the rules that name no route
// but stay part of the policy deployments store. What a fresh database gets at its first start;
// a stored rule an operator edited is left alone and the built-in one is stored beside it.
const std::vector<policy::PolicyRule>& BuiltinPolicyRules();

}  // namespace cmd
