#include "internal/middleware/response.h"

#include <spdlog/spdlog.h>

#include "framework/http/json_writer.h"
#include "utility/ecode/ecode.h"
#include "utility/i18n/i18n.h"

namespace middleware {
namespace {

// Room for the envelope and a page of a list before the body first grows.
constexpr std::size_t kBodyReserve = 1024;

struct Outcome {
  int code = 0;
  std::string message;
};

Outcome Decide(const fw::Ctx& ctx, const fw::RequestState& state) {
  if (state.error) {
    const fw::Error& error = *state.error;
    if (error.code() == fw::kCodeValidation) {
      return {fw::kCodeValidation, ecode::MessageI18n(ctx, ecode::Params)};
    }
    if (error.code() == fw::kCodeUnknownOutcome) {
      // A write whose commit got no answer: it may have been applied (code 53).
      return {error.code(), i18n::T(ctx, "outcome_unknown")};
    }
    if (!error.IsCoded()) {
      // Database failures (52) and errors without a code (-1) keep their number; the client
      // reads the generic server error.
      return {error.code(), ecode::MessageI18n(ctx, ecode::Fail)};
    }
    // A coded error. With a sub-key the message is the catalogue text of the sub-key (for
    // example "数据库查询失败" for Fail.Sub("database_query_failed")) rather than the raw
    // "server_error:database_query_failed"; without one it is the text of its message key.
    return {error.code(), ecode::MessageI18n(ctx, error)};
  }
  const int status = state.response.status;
  if (status <= 0 || status == 200) return {0, i18n::T(ctx, "success")};
  if (status == 401) return {61, i18n::T(ctx, "unauthorized")};
  if (status == 403) return {61, i18n::T(ctx, "forbidden")};
  if (status == 404) return {65, i18n::T(ctx, "not_found")};
  return {64, i18n::T(ctx, "unknown_error")};
}

}  // namespace

fw::http::Middleware Response() {
  return [](const fw::Ctx& ctx, const fw::http::Next& next) {
    next();
    fw::RequestState* state = ctx.request();
    if (state == nullptr) return;
    fw::Response& response = state->response;
    if (!response.body.empty()) return;  // an answer already written stays as it is
    if (state->error && state->error->code() == fw::kCodeOverloaded) {
      // Like the transport's own answer to a full worker queue: HTTP 503, plain text.
      response.status = 503;
      response.content_type = "text/plain; charset=utf-8";
      response.body = "Service Unavailable: " + state->error->What();
      return;
    }

    if (spdlog::should_log(spdlog::level::debug)) {
      spdlog::debug("错误 {}", state->error ? state->error->What() : std::string("<nil>"));
    }
    const Outcome outcome = Decide(ctx, *state);
    // {"code":N,"message":"...","data":...} written straight into the body; the data comes
    // from the handler's writer, which writes its record in place.
    std::string& body = response.body;
    body.reserve(kBodyReserve);
    body.append(R"({"code":)");
    fw::http::WriteInt(body, outcome.code);
    body.append(R"(,"message":)");
    fw::http::WriteString(body, outcome.message);
    body.append(R"(,"data":)");
    if (state->result) {
      state->result(body);
    } else {
      fw::http::WriteNull(body);
    }
    body.push_back('}');
    response.content_type = "application/json";
    response.envelope_code = outcome.code;
  };
}

}  // namespace middleware
