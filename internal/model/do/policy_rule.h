// The do record of `policy_rule`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct PolicyRule {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> PType{};
  std::optional<std::string> V0{};
  std::optional<std::string> V1{};
  std::optional<std::string> V2{};
  std::optional<std::string> V3{};
  std::optional<std::string> V4{};
  std::optional<std::string> V5{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &PolicyRule::Id), fw::db::Col("p_type", &PolicyRule::PType),
                      fw::db::Col("v0", &PolicyRule::V0), fw::db::Col("v1", &PolicyRule::V1),
                      fw::db::Col("v2", &PolicyRule::V2), fw::db::Col("v3", &PolicyRule::V3),
                      fw::db::Col("v4", &PolicyRule::V4), fw::db::Col("v5", &PolicyRule::V5)};
  }
};

}  // namespace model::do_
