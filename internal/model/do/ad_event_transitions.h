// The do record of `ad_event_transitions`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct AdEventTransitions {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> EventId{};
  std::optional<std::int64_t> FromStatus{};
  std::optional<std::int64_t> ToStatus{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &AdEventTransitions::Id),
                      fw::db::Col("event_id", &AdEventTransitions::EventId),
                      fw::db::Col("from_status", &AdEventTransitions::FromStatus),
                      fw::db::Col("to_status", &AdEventTransitions::ToStatus),
                      fw::db::Col("created_at", &AdEventTransitions::CreatedAt),
                      fw::db::Col("deleted_at", &AdEventTransitions::DeletedAt)};
  }
};

}  // namespace model::do_
