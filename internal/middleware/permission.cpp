#include "internal/middleware/permission.h"

#include "utility/ecode/ecode.h"

namespace middleware {

fw::http::Middleware Permission(const policy::Enforcer& enforcer) {
  return [&enforcer](const fw::Ctx& ctx, const fw::http::Next& next) {
    fw::RequestState* state = ctx.request();
    if (state == nullptr) return;
    // The path in the form the router matched it on, so "/category/" is judged as "/category".
    if (enforcer.HasPermission(state->role, fw::http::CanonicalPath(state->request.path),
                               state->request.method)) {
      next();
      return;
    }
    state->error = ecode::Denied;
  };
}

}  // namespace middleware
