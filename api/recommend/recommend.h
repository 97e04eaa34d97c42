/*
 * Declares the abstract interface for recommendations: back-office upkeep, the reader app's list
 * and the cover upload. Each method takes the context and one request type and returns the
 * matching response wrapped in `fw::Result`. The upload types come from their own header but share
 * the namespace.
 */
#pragma once

#include "api/recommend/v1/recommend.h"
#include "api/recommend/v1/upload_cover.h"
#include "framework/core/context.h"

namespace api::recommend {

class IRecommendV1 {
 public:
  // Makes deletion through an interface pointer run the destructor of the implementation.
  virtual ~IRecommendV1() = default;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx,
                                             const v1::AppListReq& req) const = 0;
  // Status and order have narrow methods of their own, beside `Edit`, which takes the complete
  // record.
  virtual fw::Result<v1::SetStatusRes> SetStatus(const fw::Ctx& ctx,
                                                 const v1::SetStatusReq& req) const = 0;
  virtual fw::Result<v1::SortOrderRes> SortOrder(const fw::Ctx& ctx,
                                                 const v1::SortOrderReq& req) const = 0;
  virtual fw::Result<v1::UploadCoverRes> UploadCover(const fw::Ctx& ctx,
                                                     const v1::UploadCoverReq& req) const = 0;
};

}  // namespace api::recommend
