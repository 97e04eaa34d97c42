/*
 * Turns a client's ordering text into ORDER BY terms on a query. The text is cut at commas, each
 * piece is checked against the table's declared columns, and the resulting keys are added in the
 * order they were written, so the first one sorts first. One bad piece voids the whole text.
 */
#include "internal/logic/sorting/sort_text.h"

#include <algorithm>
#include <cctype>

namespace logic::sorting {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: tolower is undefined for negative values, which a plain char above
           // 127 can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One item: a column name, optionally one blank and a direction.
std::optional<SortKey> ParseItem(std::string_view item, const fw::db::Table& table) {
  std::string_view column = item;
  bool descending = false;
  if (const auto blank = item.find(' '); blank != std::string_view::npos) {
    column = item.substr(0, blank);
    // Everything after the first blank is the direction, so "id  desc" gives " desc" and is
    // refused, as is "id " with an empty one.
    const std::string_view direction = item.substr(blank + 1);
    if (EqualsNoCase(direction, "desc")) {
      descending = true;
    } else if (!EqualsNoCase(direction, "asc")) {
      return std::nullopt;
    }
  }
  const int index = table.Index(column);
  if (index < 0) return std::nullopt;
  return SortKey{.column = table.columns[static_cast<std::size_t>(index)].name,
                 .descending = descending};
}

}  // namespace

std::optional<std::vector<SortKey>> ParseSortText(std::string_view text,
                                                  const fw::db::Table& table) {
  if (text.empty()) return std::nullopt;
  std::vector<SortKey> keys;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const auto item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto key = ParseItem(item, table);
    if (!key) return std::nullopt;
    keys.push_back(std::move(*key));
    if (comma == std::string_view::npos) break;
    // For "created_at desc,id" the comma is at 15, so the next item starts at 16.
    start = comma + 1;
  }
  return keys;
}

fw::db::Query OrderBySortText(const fw::db::Query& query, std::string_view text) {
  // Without a table there are no declared columns to check names against.
  if (query.table() == nullptr) return query;
  auto keys = ParseSortText(text, *query.table());
  if (!keys) return query;
  fw::db::Query ordered = query;
  for (const auto& key : *keys) {
    ordered = ordered.OrderBy(key.column, key.descending ? fw::db::kDesc : fw::db::kAsc);
  }
  return ordered;
}

}  // namespace logic::sorting
