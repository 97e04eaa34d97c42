// Access object of the table `feedbacks`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/feedbacks.h"

namespace dao {

class FeedbacksDao : public fw::db::Dao {
 public:
  FeedbacksDao() : fw::db::Dao(model::FeedbacksTable()) {}
  [[nodiscard]] const model::FeedbacksColumns& Columns() const { return model::kFeedbacksColumns; }
};

// The shared access object of `feedbacks`.
inline const FeedbacksDao Feedbacks;

}  // namespace dao
