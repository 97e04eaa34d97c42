// Related records loaded with WithAll: one statement per relation, soft deletion applied,
// missing rows as zero-valued records, nested relations.
#include <string>
#include <vector>

#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/model/do/authors.h"
#include "internal/model/do/books.h"
#include "internal/model/simple_book.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// An author with the books that point to it (a one-to-many relation whose items have their own).
struct AuthorWithBooks {
  std::int64_t id = 0;
  std::string penName;
  std::vector<model::SimpleBook> books;

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &AuthorWithBooks::id),
                      fw::db::Col("pen_name", &AuthorWithBooks::penName)};
  }
  // Each book is matched to its author by comparing its author_id column with this record's id, so
  // id has to be among the loaded columns. The items are SimpleBook records, whose own author
  // relation is then followed as a second level.
  static auto Relations() {
    return std::tuple{fw::db::RelMany(&AuthorWithBooks::books, &AuthorWithBooks::id,
                                      dao::Books.table(), "author_id")};
  }
};

class RelationsTest : public DbTest {
 protected:
  // Returns the new row's id, which the tests use as the key for books, lookups and deletes.
  std::int64_t AddAuthor(const std::string& pen_name, std::int64_t user_id) {
    model::do_::Authors a;
    a.PenName = pen_name;
    a.UserId = user_id;
    a.Bio = "bio of " + pen_name;
    return *dao::Authors.Ctx(ctx()).Insert(a);
  }
  std::int64_t AddBook(const std::string& title, std::int64_t author_id) {
    model::do_::Books b;
    b.Title = title;
    b.AuthorId = author_id;
    return *dao::Books.Ctx(ctx()).Insert(b);
  }
};

TEST_F(RelationsTest, ListLoadsEachRelationWithOneStatement) {
  const auto live = AddAuthor("live", 10);
  const auto deleted = AddAuthor("deleted", 11);
  AddBook("by live", live);
  AddBook("also by live", live);
  AddBook("by deleted", deleted);
  // No author is inserted under 999, and the book must still be accepted, since the list below
  // expects four rows.
  AddBook("by nobody", 999);
  ASSERT_TRUE(dao::Authors.Ctx(ctx()).WherePri(deleted).Delete());

  // Read after the setup so that its inserts and delete stay out of the difference. One statement
  // for the books plus one for all their authors gives 2; a lookup per book would give 1 + 4 = 5.
  const auto before = db().statement_count();
  // Ordering by id returns the books in insertion order, which is what lets expected[] be compared
  // by position.
  auto books = dao::Books.Ctx(ctx()).Order("id").WithAll().AllAs<model::SimpleBook>();
  ASSERT_TRUE(books) << books.error().What();
  EXPECT_EQ(db().statement_count() - before, 2u);
  // Has to stop the test on a mismatch, because the loop below indexes expected[] by the size of
  // the result.
  ASSERT_EQ(books->size(), 4u);

  struct Expect {
    std::string title;
    std::int64_t author_id;
    std::string pen_name;
  };
  const Expect expected[] = {
      {"by live", live, "live"},
      {"also by live", live, "live"},
      {"by deleted", 0, ""},  // soft-deleted author: zero values
      {"by nobody", 0, ""},   // missing author: zero values
  };
  for (std::size_t i = 0; i < books->size(); ++i) {
    const auto& b = (*books)[i];
    EXPECT_EQ(b.title, expected[i].title);
    EXPECT_EQ(b.author.id, expected[i].author_id) << b.title;
    EXPECT_EQ(b.author.penName, expected[i].pen_name) << b.title;
  }
  EXPECT_EQ((*books)[0].author.bio, "bio of live");
  EXPECT_EQ((*books)[0].author.userId, 10);
}

TEST_F(RelationsTest, OneRecordAndNoRelationsWithoutWithAll) {
  const auto a = AddAuthor("single", 1);
  const auto b = AddBook("only", a);
  auto with = dao::Books.Ctx(ctx()).WherePri(b).WithAll().OneAs<model::SimpleBook>();
  // The first check covers a failed query, the second a query that found no row; both must pass
  // before the record is dereferenced.
  ASSERT_TRUE(with && with->has_value());
  EXPECT_EQ((*with)->author.penName, "single");

  const auto before = db().statement_count();
  auto without = dao::Books.Ctx(ctx()).WherePri(b).OneAs<model::SimpleBook>();
  ASSERT_TRUE(without && without->has_value());
  EXPECT_EQ(db().statement_count() - before, 1u);
  // The book's own column is filled even without WithAll, while the related record keeps its zero
  // id. A zero author.id therefore doesn't prove that the author is missing.
  EXPECT_EQ((*without)->authorId, a);
  EXPECT_EQ((*without)->author.id, 0);
}

TEST_F(RelationsTest, NestedOneToManyRelations) {
  const auto a1 = AddAuthor("one", 1);
  const auto a2 = AddAuthor("two", 2);
  AddBook("x", a1);
  // Deleting the middle book moves "z" from index 2 to index 1.
  const auto gone = AddBook("y", a1);
  AddBook("z", a1);
  ASSERT_TRUE(dao::Books.Ctx(ctx()).WherePri(gone).Delete());

  const auto before = db().statement_count();
  auto authors = dao::Authors.Ctx(ctx()).Order("id").WithAll().AllAs<AuthorWithBooks>();
  ASSERT_TRUE(authors) << authors.error().What();
  // Authors, their books, the books' authors.
  EXPECT_EQ(db().statement_count() - before, 3u);
  ASSERT_EQ(authors->size(), 2u);
  const auto& first = (*authors)[0];
  ASSERT_EQ(first.books.size(), 2u);
  EXPECT_EQ(first.books[0].title, "x");
  EXPECT_EQ(first.books[1].title, "z");
  EXPECT_EQ(first.books[1].author.penName, "one");
  EXPECT_EQ((*authors)[1].id, a2);
  // An author without books stays in the list with an empty vector.
  EXPECT_TRUE((*authors)[1].books.empty());
}

}  // namespace
}  // namespace dbtest
