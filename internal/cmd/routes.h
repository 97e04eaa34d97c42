#pragma once

#include <string>
#include <vector>

#include "framework/http/router.h"

namespace jwt {
class Tokens;
}
namespace policy {
class Enforcer;
}
namespace service {
class Registry;
}

namespace cmd {

struct Controllers;

// The name of the group of routes that pass authentication and the permission check.
inline constexpr const char* kProtectedGroup = "protected";

// Declares the public group (language, response, CORS) with the `auth` controller and the
// protected group nested in it (adds authentication and the permission check) with the others.
// The catalogue's lists read `generation_keys` in the round trip of their token check.
void DeclareRoutes(fw::http::Router& router, const Controllers& controllers,
                   const jwt::Tokens& tokens, const policy::Enforcer& enforcer,
                   std::vector<std::string> generation_keys = {});

// The route table alone: both groups, the public group's middleware and every route, each
// bound once from its declaration; returns the protected group, still without its guards
// (DeclareRoutes adds them). The built-in policy is derived from this table.
fw::http::Group& DeclareRouteTable(fw::http::Router& router, const Controllers& controllers);

}  // namespace cmd
