// The full row of `system`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::entity {

struct System {
  std::string Key{};
  std::string Value{};

  static auto Columns() {
    return std::tuple{fw::db::Col("key", &System::Key), fw::db::Col("value", &System::Value)};
  }
};

}  // namespace model::entity
