/*
 * Declares the controller for book recommendations. Each handler hands the request's fields to one
 * call of the recommendation service, then returns either the service's error or a response built
 * from its output. The handlers are const and share just the registry reference, so no call
 * depends on an earlier one in this class.
 */
#pragma once

#include "api/recommend/recommend.h"
#include "internal/service/registry.h"

namespace controller::recommend {

class ControllerV1 final : public api::recommend::IRecommendV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::recommend::v1::DelRes> Del(const fw::Ctx& ctx,
                                             const api::recommend::v1::DelReq& req) const override;
  fw::Result<api::recommend::v1::ListRes> List(
      const fw::Ctx& ctx, const api::recommend::v1::ListReq& req) const override;
  fw::Result<api::recommend::v1::AddRes> Add(const fw::Ctx& ctx,
                                             const api::recommend::v1::AddReq& req) const override;
  fw::Result<api::recommend::v1::EditRes> Edit(
      const fw::Ctx& ctx, const api::recommend::v1::EditReq& req) const override;
  fw::Result<api::recommend::v1::AppListRes> AppList(
      const fw::Ctx& ctx, const api::recommend::v1::AppListReq& req) const override;
  fw::Result<api::recommend::v1::SetStatusRes> SetStatus(
      const fw::Ctx& ctx, const api::recommend::v1::SetStatusReq& req) const override;
  fw::Result<api::recommend::v1::SortOrderRes> SortOrder(
      const fw::Ctx& ctx, const api::recommend::v1::SortOrderReq& req) const override;
  // Passes on just a file and returns a URL; Add and Edit are what carry a cover URL into an
  // entry.
  fw::Result<api::recommend::v1::UploadCoverRes> UploadCover(
      const fw::Ctx& ctx, const api::recommend::v1::UploadCoverReq& req) const override;

 private:
  // Borrowed, so the registry must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::recommend
