#pragma once

#include "internal/logic/listing/listing.h"
#include "internal/service/feedback.h"
#include "utility/ratelimit/ratelimit.h"

namespace logic {

class sFeedback final : public service::IFeedback {
 public:
  // Pages of lists hold at most the rows `limits` allow; feedback is limited per account by
  // `limiter` when given (it must outlive the service).
  explicit sFeedback(listing::Limits limits = {}, const ratelimit::Limiter* limiter = nullptr)
      : limits_(limits), limiter_(limiter) {}

  fw::Result<model::FeedbackCRUDOut> Create(const fw::Ctx& ctx,
                                            const model::FeedbackAddIn& in) const override;
  fw::Result<model::FeedbackListOut> List(const fw::Ctx& ctx,
                                          const model::FeedbackListIn& in) const override;
  // feedback_status.cpp
  fw::Result<model::FeedbackCRUDOut> SetStatus(const fw::Ctx& ctx,
                                               const model::FeedbackSetStatusIn& in) const override;

 private:
  listing::Limits limits_;
  const ratelimit::Limiter* limiter_;
};

}  // namespace logic
