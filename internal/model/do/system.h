// The do record of `system`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct System {
  std::optional<std::string> Key{};
  std::optional<std::string> Value{};

  static auto Columns() {
    return std::tuple{fw::db::Col("key", &System::Key), fw::db::Col("value", &System::Value)};
  }
};

}  // namespace model::do_
