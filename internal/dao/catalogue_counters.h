// Access object of the table `catalogue_counters`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/catalogue_counters.h"

namespace dao {

class CatalogueCountersDao : public fw::db::Dao {
 public:
  CatalogueCountersDao() : fw::db::Dao(model::CatalogueCountersTable()) {}
  [[nodiscard]] const model::CatalogueCountersColumns& Columns() const {
    return model::kCatalogueCountersColumns;
  }
};

// The shared access object of `catalogue_counters`.
inline const CatalogueCountersDao CatalogueCounters;

}  // namespace dao
