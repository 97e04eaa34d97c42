/*
 * Declares the service over the key-value system table: row lookup, the decoded version answer,
 * and saving a value by key.
 */
#pragma once

#include "internal/service/system.h"

namespace logic {

class sSystem final : public service::ISystem {
 public:
  fw::Result<std::optional<model::SystemRow>> Unique(
      const fw::Ctx& ctx, const model::SystemUniqueIn& in) const override;
  fw::Result<model::SystemVersionOut> Version(const fw::Ctx& ctx) const override;
  fw::Status Save(const fw::Ctx& ctx, const model::SystemSaveIn& in) const override;
};

}  // namespace logic
