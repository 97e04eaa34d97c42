/*
 * Builds the state the loops share and judges readiness from the stored outcome and time of the
 * last probe.
 */
#include "framework/http/transport/shared.h"

#include <random>

#include <fmt/format.h>

#include "framework/http/openapi.h"

namespace fw::http::transport {

// The bounds read the member `options`, declared before them, because `opts` has been moved from.
Shared::Shared(ServerOptions opts, Router r)
    : options(std::move(opts)),
      router(std::move(r)),
      request_bounds{.url_limit = options.url_limit,
                     .field_limit = options.header_field_limit,
                     .field_count = options.header_fields,
                     .body_limit = options.body_limit} {
  router.Seal();
  // The replace handler substitutes invalid UTF-8 in route texts, where the default would throw.
  openapi = OpenApiDocument(router).dump(-1, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace);
  std::random_device random;
  id_prefix = fmt::format("{:08x}", random());
}

bool Shared::Ready() const {
  if (draining.load()) return false;
  if (!options.ready) return true;
  const std::int64_t at = ready_at.load();
  if (at == 0 || !ready_ok.load()) return false;
  const auto age = Clock::now().time_since_epoch() - std::chrono::nanoseconds(at);
  // With an interval of 5000 ms and a timeout of 1000 ms, a success counts for 6000 ms; a hung
  // probe therefore turns readiness off.
  return age <= std::chrono::milliseconds(options.ready_interval_ms + options.ready_timeout_ms);
}

const char* Shared::ReadyText(bool ready) const {
  if (ready) return "ready";
  return draining.load() ? "stopping" : "not ready";
}

}  // namespace fw::http::transport
