/*
 * Clamps page sizes before a query is paged and counts the characters of filter texts.
 */
#include "internal/logic/listing/listing.h"

#include <string>

namespace logic::listing {

// With a bound of 1000, sizes 0 and 5000 both give 1000, 20 stays 20 and -1 stays -1.
std::int64_t PageRows(std::int64_t size, std::int64_t bound) {
  if (bound < 1) bound = kDefaultMaxPageRows;
  if (size < 0) return size;
  return size == 0 || size > bound ? bound : size;
}

fw::db::Query Page(const fw::db::Query& query, std::int64_t page, std::int64_t size,
                   std::int64_t bound) {
  return query.Page(page, PageRows(size, bound));
}

fw::Status CheckFilterText(std::string_view text) {
  std::size_t characters = 0;
  for (const unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++characters;  // every byte but a UTF-8 continuation byte
    // Tested inside the loop, so a very long text is given up at its 101st character.
    if (characters > kMaxFilterChars) {
      return fw::Fail(fw::Error::Validation("a filter text is longer than " +
                                            std::to_string(kMaxFilterChars) + " characters"));
    }
  }
  return fw::Ok();
}

}  // namespace logic::listing
