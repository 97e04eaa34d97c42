// The server's settings (`server.*`): their declarations and the typed ServerOptions read from
// them once at start-up.
#pragma once

#include <span>

#include "framework/config/schema.h"
#include "framework/http/server.h"

namespace fw::http {

// Every declared `server.*` setting the transport reads, in the documents' order.
std::span<const config::Setting* const> ServerSettings();

// The options of `config`'s settings; a value of the wrong type or out of bounds is an error
// naming the key. What the caller adds itself (the routes' context, readiness, static files, the
// balancers' addresses) stays unset.
Result<ServerOptions> ReadServerOptions(const config::Config& config);

// The event loops `server.loops` asks for (0: one per core).
Result<int> ReadLoops(const config::Config& config);

}  // namespace fw::http
