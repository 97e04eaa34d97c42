#include "framework/http/transport/dispatcher.h"

#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "framework/core/text.h"
#include "framework/http/multipart_form.h"
#include "framework/http/request_builder.h"
#include "framework/http/static_files.h"
#include "framework/http/transport/operations.h"

namespace fw::http::transport {

namespace {

// Parameters from the query, the body and the path (the path wins); a multipart body is read
// here.
void ParseParams(const ServerOptions& options, Request& request, const RouteMatch& match) {
  BodyRules rules;
  rules.max_json_depth = options.max_json_depth;
  nlohmann::json fields;
  const std::string content_type = request.headers.Get("Content-Type");
  if (MediaType(content_type) == "multipart/form-data") {
    auto form = ReadMultipartForm(content_type, request.body, request.files);
    if (form) {
      fields = std::move(*form);
    } else {
      request.body_error = form.error().Message();
    }
  }
  BuildParams(request, match.params, rules, std::move(fields));
}

// The answer of a request whose chain failed with an exception. Headers set so far (CORS)
// stay; the body describes the failure.
void Failed(RequestState& state, std::string_view what) {
  state.response.status = 500;
  state.response.content_type = "text/plain; charset=utf-8";
  state.response.body = fmt::format("Internal Server Error: {}", what);
  state.response.envelope_code.reset();
  spdlog::error("request {} {} failed: {}", LogText(state.request.method),
                LogText(state.request.path), LogText(what));
}

}  // namespace

void Dispatcher::Handle(RequestState& state, const fw::http::Route*& route) const {
  try {
    Answer(state, route);
  } catch (const std::exception& e) {
    Failed(state, e.what());
  } catch (...) {
    Failed(state, "unknown exception");
  }
}

void Dispatcher::Answer(RequestState& state, const fw::http::Route*& route) const {
  if (IsOperationsPath(state.request.path)) {
    AnswerOperations(shared_, metrics_, state);
    return;
  }
  // A file of a mounted folder (or its redirect, 304 or 404): no route, no middleware.
  if (ServeStatic(shared_.options.static_files, state.request, state.response)) return;
  // A preflight is routed by the method it asks about.
  const bool preflight = state.request.method == "OPTIONS";
  std::string method = state.request.method;
  if (preflight) {
    const std::string asked = state.request.headers.Get("Access-Control-Request-Method");
    if (!asked.empty()) method = Upper(TrimBlanks(asked));
  }
  const auto match = shared_.router.Find(method, state.request.path);
  if (!match) {
    state.response.status = 404;
    state.response.content_type = "text/plain; charset=utf-8";
    state.response.body = "Not Found";
    return;
  }
  route = match->route;
  state.route_path = route->meta.path;
  ParseParams(shared_.options, state.request, *match);
  const fw::Ctx ctx =
      shared_.options.context ? shared_.options.context(state) : fw::Ctx(nullptr, &state);
  RunChain(*route, ctx, preflight);
}

}  // namespace fw::http::transport
