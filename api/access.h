// Who may call a route, as its declaration states it (the `access` of its RouteMeta). The
// permission policy's built-in rules are derived from these (internal/cmd/builtin_rules.cpp):
// a route of the protected group gets one rule for the lowest role named here, and roles
// inherit upwards (guest < user < author < admin).
#pragma once

namespace api::access {

// The public group: no authentication, no permission check (sign-in, registration, reset).
inline constexpr const char* kPublic = "public";
// The four roles of the policy; a route admits the one named and every role above it.
inline constexpr const char* kGuest = "guest";
inline constexpr const char* kUser = "user";
inline constexpr const char* kAuthor = "author";
inline constexpr const char* kAdmin = "admin";
// A protected route that no built-in rule admits: every caller is refused (code 7).
inline constexpr const char* kNobody = "nobody";

}  // namespace api::access
