#pragma once

#include <optional>

#include "framework/core/context.h"
#include "internal/model/io/system.h"

namespace service {

// System-wide settings kept in the `system` table.
class ISystem {
 public:
  virtual ~ISystem() = default;
  // The settings row with that key, or nullopt; errors of the database are passed up unchanged.
  virtual fw::Result<std::optional<model::SystemRow>> Unique(
      const fw::Ctx& ctx, const model::SystemUniqueIn& in) const = 0;
  // The `version` setting decoded per platform.
  virtual fw::Result<model::SystemVersionOut> Version(const fw::Ctx& ctx) const = 0;
  // Overwrites the value of an existing setting; a missing key changes nothing.
  virtual fw::Status Save(const fw::Ctx& ctx, const model::SystemSaveIn& in) const = 0;
};

}  // namespace service
