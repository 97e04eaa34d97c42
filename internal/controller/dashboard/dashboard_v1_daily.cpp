/*
 * Answers the daily dashboard request by passing the day count to the dashboard service and
 * copying or moving its result into the response.
 */
#include "internal/controller/dashboard/dashboard.h"

namespace controller::dashboard {

fw::Result<v1::DailyRes> ControllerV1::Daily(const fw::Ctx& ctx, const v1::DailyReq& req) const {
  auto out = services_.Dashboard().Daily(ctx, {.Days = req.days});
  if (!out) return fw::Fail(out.error());
  // The reported day count comes from the service's result, not from the request.
  return v1::DailyRes{.days = out->Days,
                      .from = std::move(out->From),
                      .to = std::move(out->To),
                      .zone = std::move(out->Zone),
                      .computedAt = std::move(out->ComputedAt),
                      .daily = std::move(out->Daily),
                      .topBooks7 = std::move(out->TopBooks7),
                      .topBooks30 = std::move(out->TopBooks30)};
}

}  // namespace controller::dashboard
