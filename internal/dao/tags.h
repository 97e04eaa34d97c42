// Access object of the table `tags`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/tags.h"

namespace dao {

class TagsDao : public fw::db::Dao {
 public:
  TagsDao() : fw::db::Dao(model::TagsTable()) {}
  [[nodiscard]] const model::TagsColumns& Columns() const { return model::kTagsColumns; }
};

// The shared access object of `tags`.
inline const TagsDao Tags;

}  // namespace dao
