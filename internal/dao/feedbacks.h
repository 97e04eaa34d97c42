// Access object of the table `feedbacks`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/feedbacks.h"

namespace dao {

class FeedbacksDao : public fw::db::Dao {
 public:
  FeedbacksDao() : fw::db::Dao(internal::FeedbacksTable()) {}
  [[nodiscard]] const internal::FeedbacksColumns& Columns() const {
    return internal::kFeedbacksColumns;
  }
};

// The shared access object of `feedbacks`.
inline const FeedbacksDao Feedbacks;

}  // namespace dao
