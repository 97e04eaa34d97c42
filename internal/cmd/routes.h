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

// Declares the public group (language, response, CORS) with the `auth` controller and the
// protected group nested in it (adds authentication and the permission check) with the others.
// The catalogue's lists read `generation_keys` in the round trip of their token check.
void DeclareRoutes(fw::http::Router& router, const Controllers& controllers,
                   const jwt::Tokens& tokens, const policy::Enforcer& enforcer,
                   std::vector<std::string> generation_keys = {});

}  // namespace cmd
