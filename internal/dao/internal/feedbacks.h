// Column names and description of the table `feedbacks`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `feedbacks`, in column order, holding the column name.
struct FeedbacksColumns {
  std::string Id;
  std::string UserId;
  std::string Content;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

inline const FeedbacksColumns kFeedbacksColumns{
    .Id = "id",
    .UserId = "user_id",
    .Content = "content",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
};

inline fw::db::Table FeedbacksTable() {
  return fw::db::Table{
      .name = "feedbacks",
      .group = "default",
      .columns = {"id", "user_id", "content", "status", "created_at", "updated_at"}};
}

}  // namespace dao::internal
