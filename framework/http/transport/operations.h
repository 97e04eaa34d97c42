// The operations endpoints beside the declared routes: /livez and /readyz (answered on the
// loop's own stack, even when every fiber is taken), /metrics and /api.json.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/request.h"
#include "framework/http/transport/shared.h"

namespace fw::http::transport {

// Whether `path` is one of the operations endpoints (not counted in the routes' metrics).
bool IsOperationsPath(std::string_view path);

// The answer (status, text) of a GET of /livez or /readyz, readiness from the last result of
// the background probe; nothing for any other request.
std::optional<std::pair<int, std::string>> ProbeAnswer(const Shared& shared,
                                                       const Request& request);

// /metrics (the text `metrics` renders) and /api.json; any other method or path: 404.
void AnswerOperations(const Shared& shared, const std::function<std::string()>& metrics,
                      RequestState& state);

}  // namespace fw::http::transport
