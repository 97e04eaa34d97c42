/*
 * Declares an abstract interface with just the progress and purchase routes, so code that needs
 * these two can depend on it without the wider chapter interface.
 */
#pragma once

#include "api/chapter/v1/reading.h"
#include "framework/core/context.h"

namespace api::chapter {

// The reader's chapter routes that write.
class IChapterReadingV1 {
 public:
  // Allows deletion through a pointer to this interface.
  virtual ~IChapterReadingV1() = default;
  virtual fw::Result<v1::AppProgressRes> AppProgress(const fw::Ctx& ctx,
                                                     const v1::AppProgressReq& req) const = 0;
  virtual fw::Result<v1::AppPurchaseRes> AppPurchase(const fw::Ctx& ctx,
                                                     const v1::AppPurchaseReq& req) const = 0;
};

}  // namespace api::chapter
