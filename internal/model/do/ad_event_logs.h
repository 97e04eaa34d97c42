// The do record of `ad_event_logs`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct AdEventLogs {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> AdsPlatId{};
  std::optional<std::int64_t> AdsCategoryId{};
  std::optional<std::string> AppPackage{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> StatusDesc{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &AdEventLogs::Id),
                      fw::db::Col("user_id", &AdEventLogs::UserId),
                      fw::db::Col("ads_plat_id", &AdEventLogs::AdsPlatId),
                      fw::db::Col("ads_category_id", &AdEventLogs::AdsCategoryId),
                      fw::db::Col("app_package", &AdEventLogs::AppPackage),
                      fw::db::Col("status", &AdEventLogs::Status),
                      fw::db::Col("status_desc", &AdEventLogs::StatusDesc),
                      fw::db::Col("created_at", &AdEventLogs::CreatedAt),
                      fw::db::Col("updated_at", &AdEventLogs::UpdatedAt),
                      fw::db::Col("deleted_at", &AdEventLogs::DeletedAt)};
  }
};

}  // namespace model::do_
