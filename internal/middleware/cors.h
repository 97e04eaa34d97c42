// The CORS middleware: sets the cross-origin headers on every routed answer (errors included)
// and answers preflight requests.
#pragma once

#include "framework/http/router.h"

namespace middleware {

// Sets the CORS headers before the rest of the chain runs. An OPTIONS request ends here with
// status 200; the response middleware then writes the success envelope.
fw::http::Middleware Cors();

}  // namespace middleware
