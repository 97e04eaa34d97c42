#include "internal/middleware/auth.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <span>
#include <string>

#include "framework/core/text.h"
#include "utility/ecode/ecode.h"

namespace middleware {

fw::http::Middleware Auth(const jwt::Tokens& tokens) {
  return Auth(tokens, ReadAlong{});
}

fw::http::Middleware Auth(const jwt::Tokens& tokens, ReadAlong along) {
  return [&tokens, along = std::move(along)](const fw::Ctx& ctx, const fw::http::Next& next) {
    fw::RequestState* state = ctx.request();
    if (state == nullptr) return;  // no request to authenticate: nothing may run
    const fw::Request& request = state->request;
    const std::string header = request.headers.Get("Authorization");
    if (header.empty()) {
      // The path is client text, percent-decoded: escaped so that it cannot end the log line.
      spdlog::info("未登录用户访问: {} {}", fw::LogText(request.path), fw::LogText(request.method));
      state->role = "guest";
      next();
      return;
    }
    if (header.size() < 7 || !header.starts_with("Bearer ")) {
      state->error = ecode::InvalidOperation.Sub("invalid_token_format");
      return;
    }
    const bool reads_along =
        !along.keys.empty() &&
        std::any_of(along.routes.begin(), along.routes.end(), [&](const auto& route) {
          return route.first == request.method && route.second == state->route_path;
        });
    auto token = tokens.ParseToken(header, reads_along ? std::span<const std::string>(along.keys)
                                                       : std::span<const std::string>());
    if (!token) {
      state->error = token.error();
      return;
    }
    state->id = token->UserId;
    state->role = token->Role;
    state->jti = token->JTI;
    // A signed-in caller sees its own writes, whichever database node it reads through
    // (database.default.causalReads signedIn).
    state->causal = true;
    if (reads_along) state->generations.Set(std::move(token->Along));
    spdlog::info("{}用户Id:{} 访问: {} {}", state->role, state->id, fw::LogText(request.path),
                 fw::LogText(request.method));
    next();
  };
}

}  // namespace middleware
