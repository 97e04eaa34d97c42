/*
 * Declares the abstract interface that covers the back-office chapter routes as well as those of
 * the reader app. The three v1 headers put their types into one namespace, where the `App` prefix
 * keeps reader types such as `AppListReq` apart from back-office ones such as `ListReq`. Each
 * method takes the context and one request and returns the matching response wrapped in
 * `fw::Result`.
 */
#pragma once

#include "api/chapter/v1/app.h"
#include "api/chapter/v1/chapter.h"
#include "api/chapter/v1/reading.h"
#include "framework/core/context.h"

namespace api::chapter {

// One method per chapter route. The purchase and reading-progress routes of the reader app
// join this interface with their own declarations.
class IChapterV1 {
 public:
  virtual ~IChapterV1() = default;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::AppDetailRes> AppDetail(const fw::Ctx& ctx,
                                                 const v1::AppDetailReq& req) const = 0;
  virtual fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx,
                                             const v1::AppListReq& req) const = 0;
  // This method and `AppPurchase` have the same signatures in `IChapterReadingV1`; a class that
  // derives from both interfaces satisfies both with one override.
  virtual fw::Result<v1::AppProgressRes> AppProgress(const fw::Ctx& ctx,
                                                     const v1::AppProgressReq& req) const = 0;
  virtual fw::Result<v1::AppPurchaseRes> AppPurchase(const fw::Ctx& ctx,
                                                     const v1::AppPurchaseReq& req) const = 0;
};

}  // namespace api::chapter
