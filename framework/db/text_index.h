// Searching a text column for `LIKE '%text%'` through a gram index instead of reading every row.
//
// The gram table of a column holds, for every live row, each substring of 2 and of 3 characters
// (code points) of the row's text together with the row's key, in a column of the same collation,
// with the primary key (gram, key). The table's triggers write it in the transaction of the row's
// own write (db/migrations), so a rolled-back write leaves it as it was, and it replicates like
// any other InnoDB table.
//
// Why the grams of a text are found in every row that matches it: LIKE compares the pattern with
// the row's text one character against one character, under the column's collation (`_` takes
// one character, `%` any number). A run of literal characters of the pattern between wildcards
// therefore matches as many consecutive characters of the text, each equal to its own under the
// collation; each 3 (or 2) characters of the run match 3 (or 2) consecutive characters of the
// text, and that substring of the text equals the gram under the collation (the collation's
// weights of a string are those of its characters one after the other: it has no contractions).
// The gram table holds that substring (or one equal to it under the collation, the key keeping
// one of them), so looking the gram up finds the row. The index may find more rows than match
// (case, accents, wildcards between the grams, deleted rows' grams left behind): the row's own
// LIKE decides, so the answers and their count are those of the plain scan.
//
// A gram as common as the column itself (a word every title holds) would make the database read
// most rows through the gram table, which costs more than the plain scan: before each statement
// the grams' rows are counted (at most a cap each), and only grams rare enough narrow it
// (Narrowing); otherwise it scans.
//
// Conservative choices: a backslash (LIKE's escape character, unless the session's mode makes
// it an ordinary one) and the character after it end a run, whatever they mean; so does every
// character outside the scripts the index is made for (letters and punctuation of Latin, Greek
// and Cyrillic, CJK ideographs, kana, Hangul, full-width forms, emoji: no control, combining,
// format or ignorable characters), so no gram holds one. A text left without a run of 2 or
// more characters (one character, only wildcards, invalid UTF-8) is not narrowed: the query
// reads every row, bounded by the statement time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/db/table.h"

namespace fw::db {

// A gram table of a text column: `grams` holds the columns `gram` (the gram text) and `key`
// (the id of the row of the searched table).
struct TextIndex {
  TableOf grams = nullptr;
  const char* gram = "gram";
  const char* key = nullptr;
  // Count the grams' rows first and look up only rare ones (see Narrowing); false looks up
  // every gram of the text without counting (tests of the narrowed statements).
  bool probe = true;
};

namespace text_index {

// How many grams of a text are looked at at most.
inline constexpr std::size_t kMaxGrams = 4;
// How many of them narrow a statement: the rarest, with its rows read through the gram table,
// and the next, checked per row.
inline constexpr std::size_t kNarrowingGrams = 2;
// Rows of a gram counted at most when its rows are counted before a statement: first up to
// kFirstProbeCap (cheap, and enough for the texts that find few rows), and only when every gram
// has that many, once more up to kProbeCap.
inline constexpr std::int64_t kFirstProbeCap = 1000;
inline constexpr std::int64_t kProbeCap = 10000;

// The grams every text matching LIKE '%' + `text` + '%' contains: 3-character grams of the
// literal runs of 3 or more characters (from the start of each run every 3 characters, and its
// last three), else the runs of 2; the longest runs first, at most `max`, no two alike. Empty
// when the text cannot be narrowed.
std::vector<std::string> GramsOf(std::string_view text, std::size_t max = kMaxGrams);

// Which grams are worth it. Reading a row through the gram table costs several times what
// reading it in a scan of the table does, so a gram narrows only when it has few rows against
// the table: fewer than the cap it was counted to and than an eighth of the table's rows.
// Before a statement the rows of each gram are counted (at most `cap` each) with the table's
// estimated size, in one statement (ProbeSql, its values the grams, its columns `n`, `g0`,
// `g1`, ...); Narrowing answers the indexes of the grams to look up, the rarest first, at most
// kNarrowingGrams; none when even the rarest is too common (then the statement scans, as the
// index would only cost more). CountAgain tells whether none was rare enough only because all
// were counted to a cap below what the table's size allows (then they are counted again to
// kProbeCap).
std::string ProbeSql(std::string_view table, std::string_view grams_table,
                     std::string_view gram_column, std::size_t count, std::int64_t cap);
std::vector<std::size_t> Narrowing(std::int64_t table_rows, const std::vector<std::int64_t>& rows,
                                   std::int64_t cap);
bool CountAgain(std::int64_t table_rows, const std::vector<std::int64_t>& rows, std::int64_t cap);

}  // namespace text_index
}  // namespace fw::db
