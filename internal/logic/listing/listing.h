// Bounds of list answers, applied by every service that answers a page of rows.
//
// A client chooses `page` and `size`, but not how much one answer may hold: a page holds at
// most `max_page_rows` rows (`server.maxPageRows`), and the reader's chapter list of one book,
// whose serial novels can run to thousands of chapters, at most `max_chapter_rows`
// (`chapter.maxListRows`). A `size` of 0 or above the bound reads a page of the bound's size;
// `page` then counts in pages of that size, so every row can still be read, page by page. The
// total of a list always counts every matching row. Filter texts (title and name searches) are
// bounded too: a pattern of megabytes would cost the database seconds per statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/core/error.h"
#include "framework/db/db.h"

namespace logic::listing {

inline constexpr std::int64_t kDefaultMaxPageRows = 1000;
inline constexpr std::int64_t kDefaultMaxChapterRows = 10000;
// The longest filter text, in characters.
inline constexpr std::size_t kMaxFilterChars = 100;

struct Limits {
  std::int64_t max_page_rows = kDefaultMaxPageRows;        // server.maxPageRows
  std::int64_t max_chapter_rows = kDefaultMaxChapterRows;  // chapter.maxListRows
};

// The rows a page of `size` holds under `bound`: `size` itself when it is from 1 to the bound,
// the bound when it is 0 or above. A negative size stays as it is (the read fails without being
// sent). A bound below 1 counts as the default bound.
std::int64_t PageRows(std::int64_t size, std::int64_t bound);

// `query` paged by `page` and the rows of PageRows(size, bound).
fw::db::Query Page(const fw::db::Query& query, std::int64_t page, std::int64_t size,
                   std::int64_t bound);

// A filter text of more than kMaxFilterChars characters (UTF-8 code points) is refused as an
// invalid field (code 51), before any statement runs.
fw::Status CheckFilterText(std::string_view text);

}  // namespace logic::listing
