/*
 * Connects the chapter routes to the Chapter service, for both authoring and reading. Creating a
 * chapter passes the caller's role and id, since access depends on the book; app reading passes
 * just a reader id, which is 0 for anyone who is not a reader.
 */
#pragma once

#include "api/chapter/chapter.h"
#include "internal/service/registry.h"

namespace controller::chapter {

namespace v1 = api::chapter::v1;

class ControllerV1 final : public api::chapter::IChapterV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const override;
  fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const override;
  fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const override;
  fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const override;
  fw::Result<v1::AppDetailRes> AppDetail(const fw::Ctx& ctx,
                                         const v1::AppDetailReq& req) const override;
  fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx, const v1::AppListReq& req) const override;

  fw::Result<v1::AppProgressRes> AppProgress(const fw::Ctx& ctx,
                                             const v1::AppProgressReq& req) const override;
  fw::Result<v1::AppPurchaseRes> AppPurchase(const fw::Ctx& ctx,
                                             const v1::AppPurchaseReq& req) const override;

 private:
  // Borrowed for the controller's lifetime; the methods are const and keep nothing between
  // requests in the controller itself.
  const service::Registry& services_;
};

}  // namespace controller::chapter
