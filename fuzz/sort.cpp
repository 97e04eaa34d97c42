// The `sort` text of the list routes, on the books table.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/context.h"
#include "fuzz/drivers.h"
#include "internal/dao/books.h"
#include "internal/logic/sorting/sort_text.h"

namespace fuzz {

// Refusal is an ordinary outcome: the checks on keys run only for an accepted text, while the
// ordering at the end runs on both kinds.
int FuzzSort(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::db::Table& table = dao::Books.table();
  const auto keys = logic::sorting::ParseSortText(text, table);
  if (keys) {
    Check(!keys->empty(), "an accepted text names a column");
    // Holds the keys in one fixed spelling with the direction always written: a descending key a
    // and an ascending key b give "a desc,b asc".
    std::string rebuilt;
    for (const auto& key : *keys) {
      bool declared = false;
      for (const auto& column : table.columns) declared = declared || column.name == key.column;
      Check(declared, "every sort column is a declared column");
      if (!rebuilt.empty()) rebuilt += ',';
      rebuilt += key.column + (key.descending ? " desc" : " asc");
    }
    // The rebuilt text must be accepted and yield as many keys as the first parse; testing `again`
    // first keeps a refusal from being dereferenced.
    const auto again = logic::sorting::ParseSortText(rebuilt, table);
    Check(again && again->size() == keys->size(), "the keys written back parse the same");
    // Read as unsigned char because std::isalnum is undefined for negative values, which bytes
    // above 127 would be as a signed char.
    for (const unsigned char c : text) {
      Check(std::isalnum(c) || c == '_' || c == ',' || c == ' ', "accepted text is plain names");
    }
  }
  // Ordering a query by any text never fails and never touches the database.
  const fw::db::Query query(table, fw::Ctx{});
  const fw::db::Query ordered = logic::sorting::OrderBySortText(query, text);
  Check(ordered.table() == &table, "the ordered query stays on its table");
  return 0;
}

}  // namespace fuzz
