// Orderings that a client asks for as text ("rating desc", "created_at desc,id asc").
//
// Only one form is accepted: one or more items joined by commas (no blanks around them), each
// item a column name of the listed table, optionally followed by one blank and ASC or DESC in
// any letter case. Any other text counts as no ordering at all, so client text never reaches
// the statement: the columns are checked against the table's declaration and the statement
// is built from the declared names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/db/db.h"

namespace logic::sorting {

struct SortKey {
  std::string column;
  bool descending = false;
};

// The keys of `text` for `table`, or nullopt when the text is empty or not of the accepted form.
std::optional<std::vector<SortKey>> ParseSortText(std::string_view text,
                                                  const fw::db::Table& table);

// `query` ordered by `text` when it is of the accepted form for the query's table; otherwise
// `query` unchanged.
fw::db::Query OrderBySortText(const fw::db::Query& query, std::string_view text);

}  // namespace logic::sorting
