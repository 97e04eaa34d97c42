/*
 * Abstract interface of the dashboard routes: a bound request and the call context go in, a Result
 * holding response or error comes out.
 */
#pragma once

#include "api/dashboard/v1/dashboard.h"
#include "framework/core/context.h"

namespace api::dashboard {

class IDashboardV1 {
 public:
  virtual ~IDashboardV1() = default;
  virtual fw::Result<v1::DailyRes> Daily(const fw::Ctx& ctx, const v1::DailyReq& req) const = 0;
  virtual fw::Result<v1::AuthorRes> Author(const fw::Ctx& ctx, const v1::AuthorReq& req) const = 0;
};

}  // namespace api::dashboard
