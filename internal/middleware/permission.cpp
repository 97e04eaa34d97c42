#include "internal/middleware/permission.h"

#include "utility/ecode/ecode.h"

namespace middleware {

fw::http::Middleware Permission(const policy::Enforcer& enforcer) {
  return [&enforcer](const fw::Ctx& ctx, const fw::http::Next& next) {
    fw::RequestState* state = ctx.request();
    if (state == nullptr) return;
    if (enforcer.HasPermission(state->role, state->request.path, state->request.method)) {
      next();
      return;
    }
    state->error = ecode::Denied;
  };
}

}  // namespace middleware
