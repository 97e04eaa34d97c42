// What the API document (/api.json) says beyond the route declarations: who may call each route
// (from the permission policy in force) and the introduction (envelope, languages, codes).
#pragma once

#include <string>

#include "framework/http/router.h"

namespace policy {
class Enforcer;
}

namespace cmd {

// The lowest role of guest < user < author < admin that `enforcer` admits to `method` on the
// declared `path` ("{id}" segments stand for any value); empty when none is admitted.
std::string LowestRole(const policy::Enforcer& enforcer, std::string_view method,
                       std::string_view path);

// Sets the access note and token use of every route: routes of `guarded` pass authentication
// and the permission check, every other route is public.
void DescribeAccess(fw::http::Router& router, const fw::http::Group& guarded,
                    const policy::Enforcer& enforcer);

// The document's introduction (Markdown).
std::string ApiIntroduction();

}  // namespace cmd
