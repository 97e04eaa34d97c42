// The recount of the catalogue's counters: every live book's `chapters_count`, `words_count`,
// `latest_chapter_id` and `read_count` against its rows (its live chapters, the highest `sort`
// then id among them, its readers' history rows), and the count of live chapters of no live
// book ('stray_chapters' in `catalogue_counters`). The writes keep them in their units of work
// (internal/logic/counters), so any difference is a fault: rows written behind the server, or a
// server of an older version writing alongside.
//
// The reads run in one read-only unit of work with a consistent snapshot, so writes committed
// while the recount runs never show as differences. With --fix every difference found is then
// written, each book in a unit of its own that locks the book's row and counts again under the
// lock (so a write that came meanwhile is counted, not undone).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "framework/db/database.h"

namespace cmd::recount {

// A live book whose counters differ from its rows: stored and counted values.
struct Difference {
  std::int64_t book_id = 0;
  std::int64_t chapters_count = 0, chapters = 0;
  std::int64_t words_count = 0, words = 0;
  std::int64_t latest_chapter_id = 0, latest = 0;
  std::int64_t read_count = 0, readers = 0;
};

struct Report {
  std::int64_t books = 0;  // live books checked
  std::vector<Difference> differences;
  std::int64_t stray_stored = 0;   // catalogue_counters 'stray_chapters'
  std::int64_t stray_counted = 0;  // live chapters of no live book
  std::int64_t fixed = 0;          // counters written by --fix (books, and the stray count)
  [[nodiscard]] bool Clean() const { return differences.empty() && stray_stored == stray_counted; }
};

fw::Result<Report> Recount(fw::db::Database& db);

// Writes the counted values of every difference of `report` (see above); counts them in
// report.fixed.
fw::Status Fix(fw::db::Database& db, Report& report);

// The report as the command prints it: a summary line, then one line per finding.
std::string Describe(const Report& report, const std::string& database, bool fixed);

// The command "recount": brimlet recount [--fix]. Reads the database settings from the
// configuration like the server. Exit status: 0 clean, 1 a difference found (also when --fix
// wrote it), 2 a wrong argument, 3 the recount could not run (configuration, database).
int Command(int argc, char** argv);

}  // namespace cmd::recount
