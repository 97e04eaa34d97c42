/*
 * Declares the abstract interface for saving a system setting and reading the version information,
 * each answer being wrapped in `fw::Result`.
 */
#pragma once

#include "api/system/v1/system.h"
#include "framework/core/context.h"

namespace api::system {

class ISystemV1 {
 public:
  // Lets an implementation be deleted through this interface.
  virtual ~ISystemV1() = default;
  virtual fw::Result<v1::SystemSaveRes> SystemSave(const fw::Ctx& ctx,
                                                   const v1::SystemSaveReq& req) const = 0;
  virtual fw::Result<v1::SystemVersionRes> SystemVersion(const fw::Ctx& ctx,
                                                         const v1::SystemVersionReq& req) const = 0;
};

}  // namespace api::system
