// The keys of a query's reads (Query::CountKey, Query::RowsKey), which name the values a cache
// keeps: equal for two queries that send the same statement with the same values, different
// whenever the statement or one of its values differs. No statement is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/dao/books.h"
#include "internal/dao/chapters.h"
#include "internal/model/io/book_app.h"

namespace {

fw::db::Query Books() {
  return dao::Books.Ctx(fw::Ctx());
}

TEST(QueryKeyTest, KeysDifferExactlyWhenTheStatementOrAValueDiffers) {
  using fw::db::Query;
  const Query base = Books().Where("category_id", 3).Page(1, 20);
  struct Case {
    const char* what;
    Query a;
    Query b;
    bool same_count;
    bool same_rows;
  };
  const std::vector<Case> cases = {
      {"the same conditions built twice", base, Books().Where("category_id", 3).Page(1, 20), true,
       true},
      {"another value", base, Books().Where("category_id", 4).Page(1, 20), false, false},
      {"a number and its text", base, Books().Where("category_id", "3").Page(1, 20), false, false},
      {"another column", base, Books().Where("author_id", 3).Page(1, 20), false, false},
      {"a condition more", base, base.Where("is_hot", 1), false, false},
      {"texts that run together", Books().WhereRaw("title = ? OR title = ?", {"ab", "c"}),
       Books().WhereRaw("title = ? OR title = ?", {"a", "bc"}), false, false},
      {"a text holding what separates values",
       Books().WhereRaw("title = ? OR title = ?", {std::string("a\x1fs1:b"), "c"}),
       Books().WhereRaw("title = ? OR title = ?", {"a", std::string("b\x1fs1:c")}), false, false},
      {"a contained text", Books().WhereContains("title", "ab"),
       Books().WhereContains("title", "a_"), false, false},
      {"a sub-query's value", Books().WhereInSelect("id", Books().Where("author_id", 1), "id"),
       Books().WhereInSelect("id", Books().Where("author_id", 2), "id"), false, false},
      {"the order", base, base.OrderBy("created_at", fw::db::kDesc), true, false},
      {"the page", base, Books().Where("category_id", 3).Page(2, 20), true, false},
      {"the page's size", base, Books().Where("category_id", 3).Page(1, 10), true, false},
      {"no window", base, Books().Where("category_id", 3), true, false},
      {"relations loaded", base, base.WithAll(), true, false},
      {"the columns", base, base.Fields({"id"}), true, false},
      {"a locking read", base, base.LockUpdate(), false, false},
      // A search through a gram index: its key costs no statement (none could be sent here).
      {"a text searched through its index or by the scan",
       Books().WhereContains("title", "abc", dao::Books.TitleIndex()),
       Books().WhereContains("title", "abc"), false, false},
      {"another searched text", Books().WhereContains("title", "abc", dao::Books.TitleIndex()),
       Books().WhereContains("title", "abd", dao::Books.TitleIndex()), false, false},
      {"the same search built twice",
       base.WhereContains("title", "江湖夜雨", dao::Books.TitleIndex()),
       base.WhereContains("title", "江湖夜雨", dao::Books.TitleIndex()), true, true},
      // Counted by counters: the count is their sum, the rows are the query's.
      {"counted by counters", base,
       base.CountBySum(Books().Where("author_id", 1), "chapters_count"), false, true},
      {"the counters of other rows",
       base.CountBySum(Books().Where("author_id", 1), "chapters_count"),
       base.CountBySum(Books().Where("author_id", 2), "chapters_count"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto count_a = c.a.CountKey();
    const auto count_b = c.b.CountKey();
    const auto rows_a = c.a.RowsKey<model::BookAppItem>();
    const auto rows_b = c.b.RowsKey<model::BookAppItem>();
    ASSERT_TRUE(count_a && count_b && rows_a && rows_b);
    EXPECT_EQ(*count_a == *count_b, c.same_count);
    EXPECT_EQ(*rows_a == *rows_b, c.same_rows);
  }
  EXPECT_NE(*Books().Where("id", 3).CountKey(),
            *dao::Chapters.Ctx(fw::Ctx()).Where("id", 3).CountKey());
  // A query the database would refuse has no key.
  EXPECT_FALSE(Books().OrderBy("no_such_column").RowsKey<model::BookAppItem>());
  EXPECT_FALSE(fw::db::Query().CountKey());
}

}  // namespace
