// Access object of the table `tags`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/tags.h"

namespace dao {

class TagsDao : public fw::db::Dao {
 public:
  TagsDao() : fw::db::Dao(internal::TagsTable()) {}
  [[nodiscard]] const internal::TagsColumns& Columns() const { return internal::kTagsColumns; }
};

// The shared access object of `tags`.
inline const TagsDao Tags;

}  // namespace dao
