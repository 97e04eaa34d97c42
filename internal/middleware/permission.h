// The permission check: may the caller's role call this path with this method?
#pragma once

#include "framework/http/router.h"
#include "utility/policy/enforcer.h"

namespace middleware {

// Asks the enforcer with the context value `role`, the decoded request path (without the query)
// in the form the router matches on (fw::http::CanonicalPath: "/category/" is "/category") and
// the method. Allowed: the chain continues; otherwise the request's error is `Denied` and
// the chain stops. An enforcement error is logged by the enforcer and counts as a refusal.
// `enforcer` must outlive the returned middleware.
fw::http::Middleware Permission(const policy::Enforcer& enforcer);

}  // namespace middleware
