// The response middleware: lets the rest of the chain run, then writes the envelope
// {code, message, data} from the request's outcome.
#pragma once

#include "framework/http/router.h"

namespace middleware {

fw::http::Middleware Response();

}  // namespace middleware
