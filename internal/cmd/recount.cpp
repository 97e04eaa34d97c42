/*
 * Checks the counters stored with the books, and the stored count of chapters without a live book,
 * against the rows they summarise, and can write the counted values back. Recount reads stored and
 * counted values in one snapshot into a Report; Fix uses that report merely to choose what to
 * repair and lets SQL count again under row locks; Describe renders what was found. Command runs
 * them in that order, with Fix only under --fix. Some counting expressions are macros that check
 * and repair share.
 */
#include "internal/cmd/recount.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

#include "framework/db/transaction.h"
#include "internal/cmd/command_db.h"

namespace cmd::recount {
namespace {

using fw::db::Database;

// The counts of one book's rows, as the expressions of a statement over `books` b.
#define BRIMLET_RECOUNT_CHAPTERS                                       \
  "(SELECT COUNT(*) FROM `chapters` c WHERE c.`book_id` = b.`id` AND " \
  "c.`deleted_at` IS NULL)"
// SUM over no rows is NULL, which COALESCE turns into 0 for a book without live chapters. The cast
// brings the DECIMAL that SUM yields back to an integer.
#define BRIMLET_RECOUNT_WORDS                                                         \
  "(SELECT CAST(COALESCE(SUM(c.`word_count`), 0) AS SIGNED) FROM `chapters` c WHERE " \
  "c.`book_id` = b.`id` AND c.`deleted_at` IS NULL)"
// The latest chapter is the live one with the highest sort, and the highest id among equals: of id
// 7 sort 3, id 9 sort 3 and id 12 sort 2 it is 9. A book without live chapters gets 0.
#define BRIMLET_RECOUNT_LATEST                                                \
  "COALESCE((SELECT c.`id` FROM `chapters` c WHERE c.`book_id` = b.`id` AND " \
  "c.`deleted_at` IS NULL ORDER BY c.`sort` DESC, c.`id` DESC LIMIT 1), 0)"
#define BRIMLET_RECOUNT_READERS \
  "(SELECT COUNT(*) FROM `user_read_history` h WHERE h.`book_id` = b.`id`)"

// Every live book whose counters differ from its rows. The chapters are counted in one pass
// (grouped), the latest chapter found per book through the index on book, state and sort.
constexpr const char* kDifferences =
    "SELECT b.`id` AS `book_id`, b.`chapters_count`, b.`words_count`, b.`latest_chapter_id`, "
    "b.`read_count`, COALESCE(c.`n`, 0) AS `chapters`, COALESCE(c.`w`, 0) AS "
    "`words`, " BRIMLET_RECOUNT_LATEST
    " AS `latest`, COALESCE(h.`n`, 0) AS `readers` "
    "FROM `books` b "
    "LEFT JOIN (SELECT `book_id`, COUNT(*) AS `n`, CAST(SUM(`word_count`) AS SIGNED) AS `w` "
    "FROM `chapters` WHERE `deleted_at` IS NULL GROUP BY `book_id`) c ON c.`book_id` = b.`id` "
    "LEFT JOIN (SELECT `book_id`, COUNT(*) AS `n` FROM `user_read_history` GROUP BY `book_id`) h "
    "ON h.`book_id` = b.`id` "
    "WHERE b.`deleted_at` IS NULL "
    "HAVING b.`chapters_count` <> `chapters` OR b.`words_count` <> `words` "
    "OR b.`latest_chapter_id` <> `latest` OR b.`read_count` <> `readers` "
    "ORDER BY b.`id`";
constexpr const char* kBooks = "SELECT COUNT(*) AS `n` FROM `books` WHERE `deleted_at` IS NULL";
// Live chapters whose book is not live.
#define BRIMLET_RECOUNT_STRAYS                                                      \
  "(SELECT COUNT(*) FROM `chapters` c WHERE c.`deleted_at` IS NULL AND NOT EXISTS " \
  "(SELECT 1 FROM `books` b WHERE b.`id` = c.`book_id` AND b.`deleted_at` IS NULL))"
// A missing counter row reads as 0, so a database without the row and without stray chapters
// agrees and needs no write.
constexpr const char* kStrays =
    "SELECT COALESCE((SELECT `value` FROM `catalogue_counters` WHERE `name` = "
    "'stray_chapters'), 0) AS `stored`, " BRIMLET_RECOUNT_STRAYS " AS `counted`";

// The fix of one book, after its row is locked: the counters counted again under the lock.
constexpr const char* kLockBook =
    "SELECT `id` FROM `books` WHERE `id` = ? AND `deleted_at` IS NULL FOR UPDATE";
// Sets all four counters, also those that already agreed. These expressions and the joins in
// kDifferences must define each counter alike, or a book just written would be reported again by
// the next run.
constexpr const char* kFixBook =
    "UPDATE `books` b SET b.`chapters_count` = " BRIMLET_RECOUNT_CHAPTERS
    ", b.`words_count` = " BRIMLET_RECOUNT_WORDS ", b.`latest_chapter_id` = " BRIMLET_RECOUNT_LATEST
    ", b.`read_count` = " BRIMLET_RECOUNT_READERS " WHERE b.`id` = ? AND b.`deleted_at` IS NULL";
// The stray count: its row locked (the writes that change it lock it too), then counted.
constexpr const char* kLockStrays =
    "SELECT `value` FROM `catalogue_counters` WHERE `name` = 'stray_chapters' FOR UPDATE";
// Creates the row when it is absent and overwrites its value otherwise, which relies on `name`
// being a unique key of the table.
constexpr const char* kFixStrays =
    "INSERT INTO `catalogue_counters` (`name`, `value`) SELECT "
    "'stray_chapters', " BRIMLET_RECOUNT_STRAYS
    " ON DUPLICATE KEY UPDATE `value` = VALUES(`value`)";

void PrintHelp() {
  std::printf(
      "USAGE\n    brimlet recount [--fix]\n\n"
      "DESCRIPTION\n"
      "    Checks the counters of the catalogue in the database of the configuration (link\n"
      "    default): for every live book, chapters_count, words_count and latest_chapter_id\n"
      "    against its live chapters and read_count against its readers' history rows; and the\n"
      "    count of live chapters whose book is not live. Prints every difference. --fix then\n"
      "    writes the counted values (each book under its row lock). Exit status: 0 clean,\n"
      "    1 differences found (written with --fix), 2 wrong arguments, 3 the recount could\n"
      "    not run.\n");
}

}  // namespace

// The reads share one snapshot, so a chapter added between two of them cannot make stored and
// counted values disagree. kDifferences returns all four counters of a book once one of them
// differs; Describe later leaves out those that match.
fw::Result<Report> Recount(Database& db) {
  Report report;
  FW_TRY(ReadInSnapshot(db, [&](Database::Lease& lease) -> fw::Status {
    auto books = db.ExecuteOn(lease, kBooks);
    if (!books) return fw::Fail(books.error());
    report.books = books->rows.empty() ? 0 : books->rows.front().Int("n");
    auto differences = db.ExecuteOn(lease, kDifferences);
    if (!differences) return fw::Fail(differences.error());
    for (const auto& row : differences->rows) {
      report.differences.push_back({.book_id = row.Int("book_id"),
                                    .chapters_count = row.Int("chapters_count"),
                                    .chapters = row.Int("chapters"),
                                    .words_count = row.Int("words_count"),
                                    .words = row.Int("words"),
                                    .latest_chapter_id = row.Int("latest_chapter_id"),
                                    .latest = row.Int("latest"),
                                    .read_count = row.Int("read_count"),
                                    .readers = row.Int("readers")});
    }
    auto strays = db.ExecuteOn(lease, kStrays);
    if (!strays) return fw::Fail(strays.error());
    if (!strays->rows.empty()) {
      report.stray_stored = strays->rows.front().Int("stored");
      report.stray_counted = strays->rows.front().Int("counted");
    }
    return fw::Ok();
  }));
  return report;
}

// Each book is repaired in a transaction of its own, so locks are held for one book at a time, and
// after a failure the books already done stay committed while the rest are untouched. The stray
// count comes last. Of the report just `fixed` changes, so it still describes the state that was
// found.
fw::Status Fix(Database& db, Report& report) {
  const fw::Ctx ctx(&db);
  for (const auto& d : report.differences) {
    FW_TRY(fw::db::RunTransaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
      auto locked = fw::db::Execute(tx, kLockBook, {d.book_id});
      if (!locked) return fw::Fail(locked.error());
      if (locked->rows.empty()) return fw::Ok();  // deleted meanwhile: its counters went
      // The new values are not taken from the report: if 10 chapters were counted in the snapshot
      // and one was added since, 11 is written.
      auto fixed = fw::db::Execute(tx, kFixBook, {d.book_id});
      if (!fixed) return fw::Fail(fixed.error());
      return fw::Ok();
    }));
    ++report.fixed;
  }
  if (report.stray_stored != report.stray_counted) {
    FW_TRY(fw::db::RunTransaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
      // The result may hold no row, as kFixStrays creates a missing one; that is why emptiness is
      // not tested here as it is for a book.
      auto locked = fw::db::Execute(tx, kLockStrays);
      if (!locked) return fw::Fail(locked.error());
      auto fixed = fw::db::Execute(tx, kFixStrays);
      if (!fixed) return fw::Fail(fixed.error());
      return fw::Ok();
    }));
    ++report.fixed;
  }
  return fw::Ok();
}

std::string Describe(const Report& report, const std::string& database, bool fixed) {
  const bool strays_differ = report.stray_stored != report.stray_counted;
  std::string out = "recount: database " + database + ": " + std::to_string(report.books) +
                    " live books checked, " + std::to_string(report.differences.size()) +
                    " books' counters differ, stray chapters " +
                    (strays_differ ? "differ" : "agree") + "\n";
  // Gives an empty string for a counter that agrees, so a line names just the ones that differ:
  // stored 12 and counted 10 become " chapters_count 12 (counted 10)".
  auto field = [&](const char* name, std::int64_t stored, std::int64_t counted) {
    if (stored == counted) return std::string();
    return std::string(" ") + name + " " + std::to_string(stored) + " (counted " +
           std::to_string(counted) + ")";
  };
  for (const auto& d : report.differences) {
    out += "counters differ: book " + std::to_string(d.book_id) + ":" +
           field("chapters_count", d.chapters_count, d.chapters) +
           field("words_count", d.words_count, d.words) +
           field("latest_chapter_id", d.latest_chapter_id, d.latest) +
           field("read_count", d.read_count, d.readers) + "\n";
  }
  if (strays_differ) {
    out += "stray chapters differ: stored " + std::to_string(report.stray_stored) + ", counted " +
           std::to_string(report.stray_counted) + "\n";
  }
  if (fixed && report.fixed > 0) {
    out += "recount: " + std::to_string(report.fixed) + " counters written\n";
  }
  out += report.Clean() ? "recount: clean\n" : "recount: FAILED\n";
  return out;
}

// The arguments are read before the configuration, so `--fix --help`, or `--fix` followed by an
// unknown word, ends without touching the database.
int Command(int argc, char** argv) {
  bool fix = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--fix") == 0) {
      fix = true;
      continue;
    }
    std::fprintf(stderr, "unknown argument: %s\n\n", argv[i]);
    PrintHelp();
    return 2;
  }
  // The recount reads every book in one snapshot, and --fix counts the stray chapters again:
  // their statements may run long.
  auto db_config = CommandDatabase("recount");
  if (!db_config) return 3;
  Database db(*db_config);
  auto report = Recount(db);
  if (!report) {
    spdlog::error("recount failed: {}", report.error().What());
    return 3;
  }
  if (fix && !report->Clean()) {
    // Describe still runs after a failed Fix, so the output shows what was found and how far the
    // writing came; the error goes to the logger.
    if (auto fixed = Fix(db, *report); !fixed) {
      std::fputs(Describe(*report, db_config->database, true).c_str(), stdout);
      std::fflush(stdout);
      spdlog::error("recount failed while writing the counted values: {}", fixed.error().What());
      return 3;
    }
  }
  std::fputs(Describe(*report, db_config->database, fix).c_str(), stdout);
  std::fflush(stdout);
  // A run with --fix that wrote its corrections still answers 1, because the report keeps the
  // differences found.
  return report->Clean() ? 0 : 1;
}

}  // namespace cmd::recount
