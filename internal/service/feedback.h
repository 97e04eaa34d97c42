#pragma once

#include "framework/core/context.h"
#include "internal/model/io/feedback.h"

namespace service {

// Readers' feedback: sent from the app, read and handled in the back office.
class IFeedback {
 public:
  virtual ~IFeedback() = default;
  virtual fw::Result<model::FeedbackCRUDOut> Create(const fw::Ctx& ctx,
                                                    const model::FeedbackAddIn& in) const = 0;
  virtual fw::Result<model::FeedbackListOut> List(const fw::Ctx& ctx,
                                                  const model::FeedbackListIn& in) const = 0;
  virtual fw::Result<model::FeedbackCRUDOut> SetStatus(
      const fw::Ctx& ctx, const model::FeedbackSetStatusIn& in) const = 0;
};

}  // namespace service
