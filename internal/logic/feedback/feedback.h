#pragma once

#include "internal/service/feedback.h"

namespace logic {

class sFeedback final : public service::IFeedback {
 public:
  fw::Result<model::FeedbackCRUDOut> Create(const fw::Ctx& ctx,
                                            const model::FeedbackAddIn& in) const override;
  fw::Result<model::FeedbackListOut> List(const fw::Ctx& ctx,
                                          const model::FeedbackListIn& in) const override;
};

}  // namespace logic
