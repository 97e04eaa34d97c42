/*
 * Stores the language i18n finds for the request, then continues, even when there is no request.
 */
#include "internal/middleware/language.h"

#include "utility/i18n/i18n.h"

namespace middleware {

fw::http::Middleware Language() {
  return [](const fw::Ctx& ctx, const fw::http::Next& next) {
    if (fw::RequestState* state = ctx.request()) state->language = i18n::GetLanguage(ctx);
    next();
  };
}

}  // namespace middleware
