#pragma once

#include "framework/core/context.h"
#include "internal/model/io/dashboard.h"

namespace service {

// Figures: the platform's per day for the administrators, and an author's own.
class IDashboard {
 public:
  virtual ~IDashboard() = default;
  virtual fw::Result<model::DashboardOut> Daily(const fw::Ctx& ctx,
                                                const model::DashboardIn& in) const = 0;
  virtual fw::Result<model::AuthorFiguresOut> AuthorFigures(
      const fw::Ctx& ctx, const model::AuthorFiguresIn& in) const = 0;
};

}  // namespace service
