/*
 * Abstract interface of the feedback routes, covering sending, listing and changing status; the
 * methods are const, so an implementation keeps per-call data in the context, not in plain
 * members.
 */
#pragma once

#include "api/feedback/v1/feedback.h"
#include "framework/core/context.h"

namespace api::feedback {

class IFeedbackV1 {
 public:
  virtual ~IFeedbackV1() = default;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  virtual fw::Result<v1::SetStatusRes> SetStatus(const fw::Ctx& ctx,
                                                 const v1::SetStatusReq& req) const = 0;
};

}  // namespace api::feedback
