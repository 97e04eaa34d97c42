/*
 * Maps the feedback endpoints onto the feedback service: a handler builds the service input from
 * the request, calls the service and wraps its outcome.
 */
#pragma once

#include "api/feedback/feedback.h"
#include "internal/service/registry.h"

namespace controller::feedback {

class ControllerV1 final : public api::feedback::IFeedbackV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::feedback::v1::AddRes> Add(const fw::Ctx& ctx,
                                            const api::feedback::v1::AddReq& req) const override;
  fw::Result<api::feedback::v1::ListRes> List(const fw::Ctx& ctx,
                                              const api::feedback::v1::ListReq& req) const override;
  fw::Result<api::feedback::v1::SetStatusRes> SetStatus(
      const fw::Ctx& ctx, const api::feedback::v1::SetStatusReq& req) const override;

 private:
  // Not owned: the registry passed to the constructor has to stay alive as long as this
  // controller.
  const service::Registry& services_;
};

}  // namespace controller::feedback
