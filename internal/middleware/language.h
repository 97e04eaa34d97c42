// The language middleware: first in both route groups, it resolves the request's language.
#pragma once

#include "framework/http/router.h"

namespace middleware {

// Stores the language of the request (zh-CN or en-US) as the context value `language`; never
// stops the chain.
fw::http::Middleware Language();

}  // namespace middleware
