// The counters a book keeps of its chapters and readers, written in the unit of work of every
// write that changes what they count.
//
// - `chapters_count`, `words_count`: the number and the word sum of the book's live chapters;
//   `latest_chapter_id`: its live chapter with the highest `sort` (then the highest id), 0
//   without one. A chapter write locks the row of every book it touches (Lock) before it reads
//   anything else, changes the chapters, then writes the books' counters (Write) from the
//   values read under the lock: writes of one book's chapters run one after another, on any
//   number of server processes, and each counts on the last one's outcome.
// - 'stray_chapters' in `catalogue_counters`: live chapters whose book is not live (written
//   before books were checked, or behind the server). Live books' `chapters_count` plus that
//   count is the number of live chapters.
// - `read_count`: the readers with a reading-history row for the book (raised with the row,
//   lowered when rows go).
//
// A deleted book's counters are zero: its chapters and readers' rows went with it.
// `brimlet recount` (internal/cmd/recount.cpp) checks every counter against the rows.
//
// The functions answer the database's error as it is: each caller answers its own coded failure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/db/db.h"
#include "internal/model/table/books.h"

namespace logic::counters {

// The name of the count of live chapters of no live book in `catalogue_counters`.
inline constexpr const char* kStrayChapters = "stray_chapters";

// A book's row as read for update: whether it is live, its owner and counters.
struct Book {
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  std::int64_t chaptersCount = 0;
  std::int64_t wordsCount = 0;
  static auto Columns() {
    using C = model::BooksColumns;
    return std::tuple{fw::db::Col(C::Id, &Book::id), fw::db::Col(C::AuthorId, &Book::authorId),
                      fw::db::Col(C::ChaptersCount, &Book::chaptersCount),
                      fw::db::Col(C::WordsCount, &Book::wordsCount)};
  }
};

// Locks the row of book `id` until the unit of work `tx` ends and reads it: nullopt when no live
// book has that id (a deleted book's row is locked too). It must come before the unit's first
// plain read, so that the unit's reads see every chapter write committed before it.
fw::Result<std::optional<Book>> Lock(const fw::Ctx& tx, std::int64_t id);

// Writes the counters of `book` (locked by Lock in this unit): the count and word sum moved by
// `chapters` and `words` from the values read under the lock, the latest chapter read again.
fw::Status Write(const fw::Ctx& tx, const Book& book, std::int64_t chapters, std::int64_t words);

// `delta` live chapters of no live book came (+) or went (-).
fw::Status StrayChapters(const fw::Ctx& tx, std::int64_t delta);

// The books `ids` are being deleted with their chapters and readers' rows: counters zero.
fw::Status Clear(const fw::Ctx& tx, const std::vector<fw::db::Value>& ids);

// A reader's first history row of book `book_id` was written: one more reader.
fw::Status ReaderCame(const fw::Ctx& tx, std::int64_t book_id);

// The history rows that `rows` (a query of user_read_history) selects are about to be deleted:
// each of their live books has one reader less.
fw::Status ReadersGo(const fw::Ctx& tx, const fw::db::Query& rows);

// `chapters`, a query of every live chapter (author_id 0) or of the chapters of one author's
// live books, counted by the counters instead of row by row: the live books' `chapters_count`
// summed (from an index), plus the stray chapters for every live chapter.
fw::db::Query CountedByBooks(const fw::db::Query& chapters, std::int64_t author_id);

}  // namespace logic::counters
