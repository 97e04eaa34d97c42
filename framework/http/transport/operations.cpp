/*
 * Answers the built-in endpoints in two steps. ProbeAnswer handles GET of the two probes from
 * shared state alone and returns nothing for other requests; AnswerOperations fills the response
 * for the rest. A caller must try ProbeAnswer first, since AnswerOperations gives 404 even for GET
 * /livez.
 */
#include "framework/http/transport/operations.h"

namespace fw::http::transport {

bool IsOperationsPath(std::string_view path) {
  return path == "/livez" || path == "/readyz" || path == "/metrics" || path == "/api.json";
}

std::optional<std::pair<int, std::string>> ProbeAnswer(const Shared& shared,
                                                       const Request& request) {
  if (request.method != "GET") return std::nullopt;
  if (request.path == "/livez") return std::make_pair(200, std::string("ok"));
  if (request.path != "/readyz") return std::nullopt;
  const bool ready = shared.Ready();
  // Status and text come from the same `ready` value, so they agree even if readiness changes in
  // between.
  return std::make_pair(ready ? 200 : 503, std::string(shared.ReadyText(ready)));
}

void AnswerOperations(const Shared& shared, const std::function<std::string()>& metrics,
                      RequestState& state) {
  Response& response = state.response;
  const std::string& path = state.request.path;
  response.status = 200;
  if (state.request.method == "GET" && path == "/metrics") {
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    // Rendered only on this branch, so other requests do not pay for it.
    response.body = metrics();
  } else if (state.request.method == "GET" && path == "/api.json") {
    response.content_type = "application/json";
    response.body = shared.openapi;
  } else {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "Not Found";
  }
}

}  // namespace fw::http::transport
