/*
 * Declares the abstract interface for the category routes: each method takes the call context and
 * one typed request and returns the matching response wrapped in `fw::Result`.
 */
#pragma once

#include "api/category/v1/category.h"
#include "framework/core/context.h"

namespace api::category {

class ICategoryV1 {
 public:
  // Lets an implementation be destroyed through a pointer to this interface.
  virtual ~ICategoryV1() = default;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
};

}  // namespace api::category
