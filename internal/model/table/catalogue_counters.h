// The table `catalogue_counters`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h). Counts of the
// catalogue kept by the writes that change them, by name: 'stray_chapters', the live chapters whose
// book is not live (db/migrations/0021_book_counters.sql).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_CATALOGUE_COUNTERS(COLUMN) \
  COLUMN(Name, "name", Text)                     \
  COLUMN(Value, "value", Int)

namespace model {

FW_DB_TABLE(CatalogueCounters, "catalogue_counters", BRIMLET_TABLE_CATALOGUE_COUNTERS)

}  // namespace model
