// Read records against the declarations of their tables: the records of the system pass the
// check start-up runs, and records that do not match their table fail it, naming the record
// and the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/db/record_check.h"
#include "internal/model/author.h"
#include "internal/model/category.h"
#include "internal/model/read_records.h"
#include "internal/model/table/authors.h"
#include "internal/model/table/books.h"

namespace {

using fw::db::Col;
using model::AuthorsColumns;
using model::BooksColumns;

TEST(ReadRecordsTest, EveryRecordOfTheModelMatchesItsTable) {
  const auto checked = model::CheckReadRecords();
  EXPECT_TRUE(checked.has_value()) << checked.error().What();
}

struct Good {
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  model::Author author;
  static auto Columns() {
    return std::tuple{Col(BooksColumns::Id, &Good::id),
                      Col(BooksColumns::AuthorId, &Good::authorId)};
  }
  static auto Relations() { return std::tuple{fw::db::Rel(&Good::author, &Good::authorId)}; }
};

// A column of another table among the book's columns.
struct MixedTables {
  std::int64_t id = 0;
  std::string penName;
  static auto Columns() {
    return std::tuple{Col(BooksColumns::Id, &MixedTables::id),
                      Col(AuthorsColumns::PenName, &MixedTables::penName)};
  }
};

// A column name written in place.
struct InPlace {
  std::int64_t id = 0;
  std::string title;
  static auto Columns() {
    return std::tuple{Col(BooksColumns::Id, &InPlace::id), Col("titel", &InPlace::title)};
  }
};

// The key of a relation that is not one of the record's columns.
struct KeyNotAColumn {
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  model::Author author;
  static auto Columns() { return std::tuple{Col(BooksColumns::Id, &KeyNotAColumn::id)}; }
  static auto Relations() {
    return std::tuple{fw::db::Rel(&KeyNotAColumn::author, &KeyNotAColumn::authorId)};
  }
};

// A nested record of one table loaded from another.
struct NestedOfAnotherTable {
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  model::Category author;
  static auto Columns() {
    return std::tuple{Col(BooksColumns::Id, &NestedOfAnotherTable::id),
                      Col(BooksColumns::AuthorId, &NestedOfAnotherTable::authorId)};
  }
  static auto Relations() {
    return std::tuple{fw::db::Rel(&NestedOfAnotherTable::author, &NestedOfAnotherTable::authorId,
                                  model::AuthorsTable())};
  }
};

// A list of nested records keyed by a column their table lacks.
struct ManyByAMissingColumn {
  std::int64_t id = 0;
  std::vector<Good> books;
  static auto Columns() { return std::tuple{Col(AuthorsColumns::Id, &ManyByAMissingColumn::id)}; }
  static auto Relations() {
    return std::tuple{fw::db::RelMany(&ManyByAMissingColumn::books, &ManyByAMissingColumn::id,
                                      model::BooksTable(), "writer_id")};
  }
};

// A record with a bad nested record fails for the nested one's fault.
struct BadNested {
  std::int64_t id = 0;
  std::vector<MixedTables> books;
  static auto Columns() { return std::tuple{Col(AuthorsColumns::Id, &BadNested::id)}; }
  static auto Relations() {
    return std::tuple{fw::db::RelMany(&BadNested::books, &BadNested::id, BooksColumns::AuthorId)};
  }
};

TEST(ReadRecordsTest, ARecordThatDoesNotMatchItsTableFailsNamingBoth) {
  EXPECT_TRUE(fw::db::CheckRecord<Good>().has_value());
  struct Case {
    const char* name;
    fw::Status checked;
    std::vector<std::string> named;  // what the failure names
  };
  const Case cases[] = {
      {"a column of another table",
       fw::db::CheckRecord<MixedTables>(),
       {"MixedTables", "`pen_name`", "`authors`", "`books`"}},
      {"a name written in place",
       fw::db::CheckRecord<InPlace>(),
       {"InPlace", "`titel`", "`books`"}},
      {"a relation keyed by no column",
       fw::db::CheckRecord<KeyNotAColumn>(),
       {"KeyNotAColumn", "model::Author"}},
      {"a nested record of another table",
       fw::db::CheckRecord<NestedOfAnotherTable>(),
       {"NestedOfAnotherTable", "model::Category", "`categories`", "`authors`"}},
      {"nested records keyed by a missing column",
       fw::db::CheckRecord<ManyByAMissingColumn>(),
       {"ManyByAMissingColumn", "`writer_id`", "`books`"}},
      {"a nested record that does not match",
       fw::db::CheckRecord<BadNested>(),
       {"MixedTables", "`pen_name`", "`books`"}},
      {"the first failure of several",
       fw::db::CheckRecords<Good, InPlace, MixedTables>(),
       {"InPlace"}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.checked.has_value()) << c.name;
    const std::string what = c.checked.error().What();
    for (const auto& part : c.named) {
      EXPECT_NE(what.find(part), std::string::npos) << c.name << ": " << what;
    }
  }
}

}  // namespace
