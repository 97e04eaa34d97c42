#pragma once

#include <cstdint>
#include <string>

#include "framework/redis/redis.h"
#include "internal/logic/listing/listing.h"
#include "internal/logic/user_sign_in_logs/sign_in_zone.h"
#include "internal/service/dashboard.h"

namespace logic {

// How long the platform's figures are kept, and where.
struct DashboardSettings {
  // Seconds the figures of one range are kept in Redis (dashboard.cacheSeconds); 0 reads them
  // afresh on every request.
  std::int64_t cache_seconds = 60;
  // Part of every key, so that databases sharing one Redis never share figures.
  std::string database;
};

// The figures of the back office. The platform's figures per day are aggregates of indexed
// ranges (dao::figures), read at most once per range, day and `cache_seconds` for every
// process together: the first process to read them leaves them in Redis under a key of the
// range and the current day, and every process answers from there until it expires. Redis not
// answering only costs the aggregates again. An author's figures are read on every request:
// they span one author's books.
class sDashboard final : public service::IDashboard {
 public:
  sDashboard(fw::redis::Pool* redis, SignInZone zone, DashboardSettings settings,
             listing::Limits limits = {})
      : redis_(redis), zone_(zone), settings_(std::move(settings)), limits_(limits) {}

  fw::Result<model::DashboardOut> Daily(const fw::Ctx& ctx,
                                        const model::DashboardIn& in) const override;
  fw::Result<model::AuthorFiguresOut> AuthorFigures(
      const fw::Ctx& ctx, const model::AuthorFiguresIn& in) const override;

 private:
  fw::Result<model::DashboardOut> Compute(const fw::Ctx& ctx, std::int64_t days) const;

  fw::redis::Pool* redis_;  // may be null (tools): nothing is kept
  SignInZone zone_;
  DashboardSettings settings_;
  listing::Limits limits_;
};

}  // namespace logic
