/*
 * Declares the abstract interface for task upkeep, with separate list methods for the back office
 * and the reader app.
 */
#pragma once

#include "api/task/v1/task.h"
#include "framework/core/context.h"

namespace api::task {

class ITaskV1 {
 public:
  virtual ~ITaskV1() = default;
  // Like its siblings a const method, so an implementation cannot change its ordinary members
  // while it serves a call.
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::AppListRes> AppList(const fw::Ctx& ctx,
                                             const v1::AppListReq& req) const = 0;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
};

}  // namespace api::task
