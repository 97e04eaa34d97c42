// Reads, writes and the rules the query layer applies to every statement.
#include <fmt/format.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/categories.h"
#include "internal/dao/chapters.h"
#include "internal/dao/system.h"
#include "internal/dao/users.h"
#include "internal/model/category.h"
#include "internal/model/do/books.h"
#include "internal/model/do/bookshelves.h"
#include "internal/model/do/chapters.h"
#include "internal/model/do/system.h"
#include "internal/model/do/users.h"
#include "internal/model/entity/chapters.h"
#include "internal/model/entity/system.h"
#include "internal/model/entity/users.h"
#include "internal/model/simple_book.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

using fw::db::Value;

// Sets only the title and the author, so the other columns get their defaults or the layer's
// timestamps. A failed insert marks the test as failed and returns 0, and the test goes on.
std::int64_t AddBook(const std::string& title, std::int64_t author_id = 0) {
  model::do_::Books book;
  book.Title = title;
  book.AuthorId = author_id;
  auto id = dao::Books.Ctx(fw::Ctx(Shared().db.get())).Insert(book);
  // error() may be read only on a failure, hence the conditional in the message.
  EXPECT_TRUE(id) << (id ? "" : id.error().What());
  return id ? *id : 0;
}

class QueryTest : public DbTest {};

TEST_F(QueryTest, SoftDeletedRowIsInvisibleToEveryOperation) {
  const auto kept = AddBook("kept");
  const auto gone = AddBook("gone");
  // An old, fixed time makes a write to updated_at visible; the current time could equal the one a
  // delete would write in the same second.
  RawExec("UPDATE books SET updated_at = '2001-02-03 04:05:06' WHERE id = ?", {gone});

  auto deleted = dao::Books.Ctx(ctx()).WherePri(gone).Delete();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1u);
  // Only deleted_at changed; the row is still there.
  auto raw = Raw("SELECT deleted_at, updated_at FROM books WHERE id = ?", {gone});
  EXPECT_TRUE(IsDateTimeText(raw.Text("deleted_at")));
  EXPECT_EQ(raw.Text("updated_at"), "2001-02-03 04:05:06");

  // `q` has no condition and is reused below: each refinement yields a new query and leaves `q` as
  // it was.
  auto q = dao::Books.Ctx(ctx());
  auto all = q.Array("id");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(fw::db::ToInt(all->front()), kept);
  EXPECT_EQ(*q.Array<std::int64_t>("id"), std::vector<std::int64_t>{kept});
  EXPECT_EQ(*q.Count(), 1);
  EXPECT_FALSE(*q.WherePri(gone).Exists());
  // Finding no row is a success that holds an empty optional, so `->` reaches through the result
  // to test the optional inside.
  EXPECT_FALSE(q.WherePri(gone).One()->has_value());
  EXPECT_FALSE(q.Where("title", "gone").OneAs<model::SimpleBook>()->has_value());
  // Nothing can change or revive it; deleting it again matches nothing and is no error.
  model::do_::Books revive;
  revive.Title = "revived";
  revive.DeletedAt = std::nullopt;
  // The deleted row does not match the update's condition, so 0 rows are written whatever fields
  // the record sets.
  EXPECT_EQ(*q.WherePri(gone).Update(revive), 0u);
  EXPECT_EQ(*q.WherePri(gone).Increment("read_count", 1), 0u);
  EXPECT_EQ(*q.WherePri(gone).Delete(), 0u);
  // Raw reads past the soft-delete rule, so it can still see the row and prove that its title was
  // left alone.
  EXPECT_EQ(Raw("SELECT title FROM books WHERE id = ?", {gone}).Text("title"), "gone");
}

TEST_F(QueryTest, TablesWithoutDeletedAtDeleteForGood) {
  model::do_::Bookshelves shelf;
  shelf.UserId = 1;
  shelf.BookId = 2;
  ASSERT_TRUE(dao::Bookshelves.Ctx(ctx()).Insert(shelf));
  auto deleted = dao::Bookshelves.Ctx(ctx()).Where("user_id", 1).Delete();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1u);
  // The raw count would include a row that was merely marked as deleted, so 0 proves that it is
  // really gone.
  EXPECT_EQ(RawCount("bookshelves"), 0);
}

TEST_F(QueryTest, TimestampsAreSetOnInsertAndUpdateButCreatedAtIsKept) {
  const auto id = AddBook("t");
  auto row = Raw("SELECT created_at, updated_at, deleted_at FROM books WHERE id = ?", {id});
  EXPECT_TRUE(IsDateTimeText(row.Text("created_at")));
  EXPECT_EQ(row.Text("created_at"), row.Text("updated_at"));
  EXPECT_TRUE(row.IsNull("deleted_at"));

  // Times far in the past let a new updated_at show at once, without waiting for the clock to
  // reach another second.
  const std::string old = "2000-01-01 00:00:00";
  RawExec("UPDATE books SET created_at = ?, updated_at = ? WHERE id = ?", {old, old, id});
  struct Case {
    const char* name;
    // The writes run later, in the loop, each after updated_at has been put back.
    std::function<fw::Result<std::uint64_t>()> write;
  };
  const std::vector<Case> cases = {
      {"update",
       [&] {
         model::do_::Books d;
         d.Status = 3;
         d.CreatedAt = "2020-01-01 00:00:00";  // never changed by an update
         return dao::Books.Ctx(ctx()).WherePri(id).Update(d);
       }},
      {"increment", [&] { return dao::Books.Ctx(ctx()).WherePri(id).Increment("read_count", 2); }},
      {"decrement", [&] { return dao::Books.Ctx(ctx()).WherePri(id).Decrement("read_count", 1); }},
  };
  for (const auto& c : cases) {
    // Without this reset, the new time left by one case would satisfy the check of the next even
    // if that one wrote none.
    RawExec("UPDATE books SET updated_at = ? WHERE id = ?", {old, id});
    auto written = c.write();
    ASSERT_TRUE(written) << c.name << ": " << written.error().What();
    auto after = Raw("SELECT created_at, updated_at FROM books WHERE id = ?", {id});
    EXPECT_EQ(after.Text("created_at"), old) << c.name;
    EXPECT_NE(after.Text("updated_at"), old) << c.name;
    EXPECT_TRUE(IsDateTimeText(after.Text("updated_at"))) << c.name;
  }
  // From the default 0, the increment adds 2 and the decrement takes 1, leaving 1; the update case
  // does not touch the counter.
  EXPECT_EQ(Raw("SELECT read_count FROM books WHERE id = ?", {id}).Int("read_count"), 1);

  // A do record that sets the timestamps itself keeps them.
  model::do_::Books explicit_times;
  // An insert keeps a given CreatedAt, unlike the update case above, where the given one was
  // ignored.
  explicit_times.Title = "e";
  explicit_times.CreatedAt = "2010-05-06 07:08:09";
  explicit_times.UpdatedAt = "2011-05-06 07:08:09";
  auto eid = dao::Books.Ctx(ctx()).Insert(explicit_times);
  ASSERT_TRUE(eid);
  auto e = Raw("SELECT created_at, updated_at FROM books WHERE id = ?", {*eid});
  EXPECT_EQ(e.Text("created_at"), "2010-05-06 07:08:09");
  EXPECT_EQ(e.Text("updated_at"), "2011-05-06 07:08:09");
}

TEST_F(QueryTest, DoRecordWritesExactlyItsSetFields) {
  model::do_::Books two;
  two.Title = "two fields";
  two.Status = 0;  // set to zero: written
  auto id = dao::Books.Ctx(ctx()).Insert(two);
  ASSERT_TRUE(id);
  auto row = Raw("SELECT * FROM books WHERE id = ?", {*id});
  EXPECT_EQ(row.Text("title"), "two fields");
  EXPECT_EQ(row.Int("status"), 0);
  // Everything else has its default.
  EXPECT_EQ(row.Int("author_id"), 0);
  EXPECT_EQ(row.Text("cover_url"), "");
  EXPECT_TRUE(row.IsNull("description"));
  EXPECT_EQ(row.Float("rating"), 0.0);
  EXPECT_FALSE(row.IsNull("created_at"));
  EXPECT_FALSE(row.IsNull("updated_at"));
  EXPECT_TRUE(row.IsNull("deleted_at"));

  // Values other than zero are needed here: an update that also wrote its unset fields would turn
  // them into zeros or NULL.
  RawExec("UPDATE books SET status = 5, words_count = 7 WHERE id = ?", {*id});
  model::do_::Books title_only;
  title_only.Title = "renamed";
  ASSERT_TRUE(dao::Books.Ctx(ctx()).WherePri(*id).Update(title_only));
  // Status was never set in `title_only`, so the 5 stays.
  EXPECT_EQ(Raw("SELECT status FROM books WHERE id = ?", {*id}).Int("status"), 5);

  // The counterpart: a zero that is set is written, so status goes from 5 to 0, while the unset
  // title and words_count keep "renamed" and 7.
  model::do_::Books zero;
  zero.Status = 0;
  ASSERT_TRUE(dao::Books.Ctx(ctx()).WherePri(*id).Update(zero));
  auto after = Raw("SELECT title, status, words_count FROM books WHERE id = ?", {*id});
  EXPECT_EQ(after.Int("status"), 0);
  EXPECT_EQ(after.Text("title"), "renamed");
  EXPECT_EQ(after.Int("words_count"), 7);
}

// Ids must start at 1 in the emptied table, so that book number and id agree: page 2 of size 10
// skips (2 - 1) * 10 = 10 rows and starts at id 11.
TEST_F(QueryTest, PagingWindows) {
  for (int i = 1; i <= 25; ++i) AddBook(fmt::format("b{}", i));
  struct Case {
    std::int64_t page, size;
    std::size_t rows;
    // Compared only when the page has rows; the 0 of an empty page is a filler.
    std::int64_t first_id;
  };
  // kMax is 2^63 - 1, so kMax / 2 + 2 is 2^62 + 1. With size 2 the offset is 2^62 * 2 = 2^63, just
  // one past the range, the smallest overflow among the cases.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {3, 0, 25, 1},   // size 0: everything, whatever the page
      {0, 10, 10, 1},  // page 0 counts as 1
      {-4, 10, 10, 1},
      {2, 10, 10, 11},
      {3, 10, 5, 21},
      {4, 10, 0, 0},  // beyond the last row
      // (page - 1) * size past the 64-bit range is an empty page, never a wrapped window.
      {kMax, 10, 0, 0},
      {kMax, kMax, 0, 0},
      {2, kMax, 0, 0},
      {kMax / 2 + 2, 2, 0, 0},
      {kMin, 10, 10, 1},
      {1, kMax, 25, 1},
  };
  for (const auto& c : cases) {
    auto page =
        dao::Books.Ctx(ctx()).Order("id").Page(c.page, c.size).CountAndPage<model::SimpleBook>();
    ASSERT_TRUE(page) << c.page << "/" << c.size;
    // The total counts all matching rows, so it stays 25 even for pages that are empty.
    EXPECT_EQ(page->total, 25) << c.page << "/" << c.size;
    // Must stop the case on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(page->list.size(), c.rows) << c.page << "/" << c.size;
    if (c.rows > 0) {
      EXPECT_EQ(page->list.front().id, c.first_id);
    }
  }
  // A negative size is an error in itself. Page 1 is tried too because its offset, (1 - 1) * -1,
  // is 0 and would not give the bad size away.
  for (std::int64_t page : {1, 2}) {
    auto bad = dao::Books.Ctx(ctx()).Page(page, -1).All();
    EXPECT_FALSE(bad) << "page " << page;
  }
}

// 7 and 30 share no factor, so (i * 7) % 30 gives each of 0 to 29 once: titles are distinct and
// sorting by them has no ties. Books 1, 2 and 3 are "d07", "d14" and "d21". Odd numbers go to
// author 2, even ones to author 1.
TEST_F(QueryTest, DeferredPagesAreThePlainPages) {
  // Rows of two authors, some deleted, titles out of id order: every page read ids first (the
  // first page directly) holds the rows the plain read holds, in its order.
  for (int i = 1; i <= 30; ++i) AddBook(fmt::format("d{:02}", (i * 7) % 30), i % 2 + 1);
  // Removes six of the thirty, three per author. Each author's list then has 12 rows, which fill
  // pages 1 to 3 and leave 4 and 5 empty; the list of all has 24, so its five pages are full.
  ASSERT_TRUE(db().Execute("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id % 5 = 0"));
  // A failed read also gives an empty list, so both results are asserted before their ids are
  // compared; otherwise two failures would look equal.
  auto ids = [](const fw::Result<std::vector<model::SimpleBook>>& rows) {
    std::vector<std::int64_t> out;
    if (rows) {
      for (const auto& row : *rows) out.push_back(row.id);
    }
    return out;
  };
  // Functions rather than queries: each call builds a fresh one, for the plain and the deferred
  // read alike. The last list names no order, so the two reads must agree there as well.
  const std::vector<std::function<fw::db::Query()>> lists = {
      [&] { return dao::Books.Ctx(ctx()).Where("author_id", 1).Order("title DESC"); },
      [&] { return dao::Books.Ctx(ctx()).Order("title"); },
      [&] { return dao::Books.Ctx(ctx()).Where("author_id", 2); },
  };
  for (std::size_t l = 0; l < lists.size(); ++l) {
    for (std::int64_t page = 1; page <= 5; ++page) {
      SCOPED_TRACE(::testing::Message() << "list " << l << ", page " << page);
      auto plain = lists[l]().Page(page, 4).AllAs<model::SimpleBook>();
      auto deferred = lists[l]().Page(page, 4).DeferredPage().AllAs<model::SimpleBook>();
      ASSERT_TRUE(plain);
      ASSERT_TRUE(deferred);
      EXPECT_EQ(ids(deferred), ids(plain));
    }
  }
}

TEST_F(QueryTest, CountAndPageOfNothingRunsOneStatement) {
  // The counter belongs to the shared pool and runs on across tests, so only the difference means
  // something.
  const auto before = db().statement_count();
  auto page =
      dao::Books.Ctx(ctx()).Where("title", "none").Page(1, 10).CountAndPage<model::SimpleBook>();
  ASSERT_TRUE(page);
  // A count of 0 already answers the page, so the statement that would read the rows is not sent.
  EXPECT_EQ(db().statement_count() - before, 1u);
  EXPECT_EQ(page->total, 0);
  EXPECT_TRUE(page->list.empty());
}

TEST_F(QueryTest, LikeKeepsWildcards) {
  for (const char* t : {"100% pure", "100 pure", "a_b", "axb", "ab"}) AddBook(t);
  struct Case {
    std::string search;
    std::vector<std::string> titles;
  };
  // Wildcards in the search text stay active: "0%p" becomes "%0%p%" and also finds "100 pure". In
  // "a_b" the underscore stands for exactly one character, so "axb" matches and "ab" does not.
  const Case cases[] = {
      {"0%p", {"100 pure", "100% pure"}},
      {"a_b", {"a_b", "axb"}},
      {"pure", {"100 pure", "100% pure"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    auto rows = dao::Books.Ctx(ctx()).WhereLike("title", "%" + c.search + "%").Order("title").All();
    ASSERT_TRUE(rows);
    std::vector<std::string> titles;
    for (const auto& r : *rows) titles.push_back(r.Text("title"));
    EXPECT_EQ(titles, c.titles) << c.search;
    // WhereContains builds the same pattern.
    auto contains = dao::Books.Ctx(ctx()).WhereContains("title", c.search).OrderBy("title").All();
    ASSERT_TRUE(contains);
    std::vector<std::string> contained;
    for (const auto& r : *contains) contained.push_back(r.Text("title"));
    EXPECT_EQ(contained, c.titles) << c.search;
  }
}

TEST_F(QueryTest, UnconditionedUpdateAndDeleteAreRefusedUnsent) {
  AddBook("safe");
  model::do_::Books d;
  d.Title = "overwritten";
  const auto before = db().statement_count();
  // An order and a limit do not count as conditions: without the refusal, this query could change
  // or delete the first book.
  auto q = dao::Books.Ctx(ctx()).Order("id").Limit(1);
  EXPECT_FALSE(q.Update(d));
  EXPECT_FALSE(q.Increment("read_count", 1));
  EXPECT_FALSE(q.Decrement("read_count", 1));
  EXPECT_FALSE(q.Delete());
  // Refused as well for a table without deleted_at, where rows would be lost for good.
  EXPECT_FALSE(dao::Bookshelves.Ctx(ctx()).Delete());
  // Checked before the Raw call below, which sends a statement through the same pool and would
  // raise the counter.
  EXPECT_EQ(db().statement_count(), before);
  EXPECT_EQ(Raw("SELECT title FROM books").Text("title"), "safe");
}

TEST_F(QueryTest, ConditionsCombine) {
  // Together with the update below this gives: a by author 1, b and c by author 2, and only c hot.
  const auto a = AddBook("a", 1);
  const auto b = AddBook("b", 2);
  const auto c = AddBook("c", 2);
  RawExec("UPDATE books SET is_hot = 1 WHERE id = ?", {c});
  struct Case {
    const char* name;
    fw::db::Query query;
    std::vector<std::int64_t> ids;
  };
  // Every case refines this one query and takes over its order by id, so the expected ids are
  // listed ascending.
  auto base = dao::Books.Ctx(ctx()).Order("id");
  // Conditions are joined with AND: in "raw", `id != a` leaves b and c, and is_hot = 0 then leaves
  // b. An empty list in WhereIn matches no row instead of dropping the condition. AddBook sets no
  // description, so "null" finds all three.
  const Case cases[] = {
      {"where", base.Where("author_id", 2), {b, c}},
      {"pri", base.WherePri(a), {a}},
      {"raw", base.WhereRaw("id != ?", {a}).Where("is_hot", 0), {b}},
      {"in", base.WhereIn("id", {a, c}), {a, c}},
      {"in empty", base.WhereIn("id", {}), {}},
      {"gt", base.WhereGT("id", a), {b, c}},
      {"lt", base.WhereLT("id", c), {a, b}},
      {"in select",
       base.WhereInSelect("id", dao::Books.Ctx(ctx()).Where("author_id", 2), "id"),
       {b, c}},
      {"not", base.WhereNot("author_id", 2), {a}},
      {"null", base.WhereNull("description"), {a, b, c}},
      {"limit", base.Limit(2), {a, b}},
      {"lock", base.LockUpdate().Where("title", "b"), {b}},
  };
  for (const auto& k : cases) {
    auto ids = k.query.Array("id");
    ASSERT_TRUE(ids) << k.name << ": " << ids.error().What();
    std::vector<std::int64_t> got;
    for (const auto& v : *ids) got.push_back(fw::db::ToInt(v));
    EXPECT_EQ(got, k.ids) << k.name;
  }
  // The base query itself was never changed by the refinements.
  EXPECT_EQ(*base.Count(), 3);

  auto desc = dao::Books.Ctx(ctx()).OrderBy("title", fw::db::kDesc).Array("title");
  ASSERT_TRUE(desc);
  EXPECT_EQ(fw::db::ToText(desc->front()), "c");
  // A column the table lacks fails the query's statements, none is sent.
  const auto sent = db().statement_count();
  // OrderBy cannot report the bad name itself, since it returns a query to chain on; the failure
  // comes out of Array, before anything is sent.
  EXPECT_FALSE(base.OrderBy("title; DROP TABLE books").Array("id"));
  EXPECT_EQ(db().statement_count(), sent);
}

// A record reads only from its own table, and only columns the table has: anything else would
// leave members at zero without an error. Such a read fails before a statement is sent.
TEST_F(QueryTest, RecordsOfAnotherTableOrWithAColumnTheTableLacksAreRefused) {
  AddBook("a book", 1);
  // "titel" is no column of books, while `id` is, so the refusal must come from the one bad name.
  struct Misspelt {
    std::int64_t id = 0;
    std::string title;
    static auto Columns() {
      return std::tuple{fw::db::Col("id", &Misspelt::id), fw::db::Col("titel", &Misspelt::title)};
    }
  };
  // Taken after AddBook, so that its insert is not counted among the statements that must not be
  // sent.
  const auto sent = db().statement_count();
  auto other_table = dao::Books.Ctx(ctx()).AllAs<model::Category>();
  ASSERT_FALSE(other_table);
  EXPECT_EQ(other_table.error().code(), fw::kCodeDatabase);
  // The message has to name the record's own table, although the query is on books.
  EXPECT_NE(other_table.error().What().find("categories"), std::string::npos)
      << other_table.error().What();
  auto misspelt = dao::Books.Ctx(ctx()).OneAs<Misspelt>();
  ASSERT_FALSE(misspelt);
  EXPECT_NE(misspelt.error().What().find("`titel`"), std::string::npos) << misspelt.error().What();
  EXPECT_NE(misspelt.error().What().find("`books`"), std::string::npos) << misspelt.error().What();
  // The opposite mix, a book record read from categories, through Scan, which must apply the same
  // check as AllAs and OneAs.
  model::SimpleBook one;
  EXPECT_FALSE(dao::Categories.Ctx(ctx()).Scan(one));
  EXPECT_EQ(db().statement_count(), sent);
  // Its own table reads.
  auto books = dao::Books.Ctx(ctx()).AllAs<model::SimpleBook>();
  ASSERT_TRUE(books) << books.error().What();
  EXPECT_EQ(books->size(), 1u);
}

// The two reads report a missing row differently: OneAs succeeds with an empty optional, while
// Scan, which fills a record of the caller's, fails with an error that IsNoRows recognises.
TEST_F(QueryTest, MissingRows) {
  auto one = dao::Users.Ctx(ctx()).WherePri(99).OneAs<model::entity::Users>();
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->has_value());
  model::entity::Users user;
  auto scan = dao::Users.Ctx(ctx()).WherePri(99).Scan(user);
  ASSERT_FALSE(scan);
  EXPECT_TRUE(fw::db::IsNoRows(scan.error()));
  // The error must fit one kind only, so that callers can tell a missing row from a duplicate key.
  EXPECT_FALSE(fw::db::IsDuplicateKey(scan.error()));
}

TEST_F(QueryTest, ValuesRoundTrip) {
  // Longer than 65,535 bytes, so a length or a buffer held in 16 bits would cut it short.
  const std::string long_text(200000, 'x');
  model::do_::Users u;
  u.Username = "读者 🙂";
  u.Email = "r@example.com";
  // This is 2^64 - 1, the largest unsigned 64-bit value; passing it through a signed type on the
  // way in or out would turn it into -1.
  u.Points = 18446744073709551615ull;
  auto id = dao::Users.Ctx(ctx()).Insert(u);
  ASSERT_TRUE(id);
  auto user = dao::Users.Ctx(ctx()).WherePri(*id).OneAs<model::entity::Users>();
  // Both levels are asserted, that the read worked and that a row was found, because the lines
  // below dereference both.
  ASSERT_TRUE(user && user->has_value());
  EXPECT_EQ((*user)->Id, *id);
  EXPECT_EQ((*user)->Username, "读者 🙂");
  EXPECT_EQ((*user)->Points, 18446744073709551615ull);
  // Never set by the insert, so it reads as empty text.
  EXPECT_EQ((*user)->Avatar, "");
  EXPECT_FALSE((*user)->DeletedAt.has_value());
  ASSERT_TRUE((*user)->CreatedAt.has_value());
  EXPECT_TRUE(IsDateTimeText(*(*user)->CreatedAt));

  model::do_::Chapters ch;
  ch.BookId = 1;
  ch.Content = long_text;
  ch.Title = "第一章";
  auto cid = dao::Chapters.Ctx(ctx()).Insert(ch);
  ASSERT_TRUE(cid);
  auto chapter = dao::Chapters.Ctx(ctx()).WherePri(*cid).OneAs<model::entity::Chapters>();
  ASSERT_TRUE(chapter && chapter->has_value());
  EXPECT_EQ((*chapter)->Content, long_text);
  EXPECT_EQ((*chapter)->Title, "第一章");

  // `key` is a reserved word: identifiers are quoted.
  model::do_::System s;
  s.Key = "version";
  s.Value = "1.2.3";
  ASSERT_TRUE(dao::System.Ctx(ctx()).Insert(s));
  auto setting = dao::System.Ctx(ctx())
                     .Where(dao::System.Columns().Key, "version")
                     .OneAs<model::entity::System>();
  ASSERT_TRUE(setting && setting->has_value());
  EXPECT_EQ((*setting)->Value, "1.2.3");
}

TEST_F(QueryTest, RowsReadIntoRecordsNeverCarryAnEarlierValue) {
  // One statement reads every row into the same fetch buffers, execution after execution: long
  // values grow them, shorter and NULL values must still read exactly.
  const std::string long_text(70000, 'l');
  // The order matters: short, NULL and empty values follow the long one, so bytes or a length left
  // in the buffer would show up in them. The last long value checks that reading still works after
  // the small ones.
  const std::optional<std::string> contents[] = {long_text, "short", std::nullopt, "", long_text};
  for (const auto& content : contents) {
    model::do_::Chapters ch;
    ch.BookId = 7;
    // For nullopt the field stays unset and the column is left out of the insert; "" is set and
    // written as empty text.
    if (content) ch.Content = *content;
    ASSERT_TRUE(dao::Chapters.Ctx(ctx()).Insert(ch));
  }
  // The second run repeats the same statement, so it would start from whatever the first one left
  // in the buffers.
  for (int run = 0; run < 2; ++run) {
    auto rows =
        dao::Chapters.Ctx(ctx()).Where("book_id", 7).Order("id").AllAs<model::entity::Chapters>();
    ASSERT_TRUE(rows) << rows.error().What();
    ASSERT_EQ(rows->size(), std::size(contents));
    for (std::size_t i = 0; i < rows->size(); ++i) {
      // The record gives "" for a missing content and for an empty one, so the two cannot be told
      // apart here.
      EXPECT_EQ((*rows)[i].Content, contents[i].value_or("")) << "row " << i << ", run " << run;
      EXPECT_EQ((*rows)[i].BookId, 7);
      EXPECT_TRUE(IsDateTimeText((*rows)[i].CreatedAt.value_or(""))) << i;
      EXPECT_FALSE((*rows)[i].DeletedAt.has_value());
    }
  }
}

TEST_F(QueryTest, DateTimesAreUtcTextWithNullAsNothing) {
  EXPECT_TRUE(IsDateTimeText(fw::db::NowText()));
  EXPECT_EQ(Raw("SELECT @@session.time_zone AS tz").Text("tz"), "+00:00");
  // The server's clock in this session agrees with NowText (same zone, within a minute).
  auto server = Raw("SELECT ABS(TIMESTAMPDIFF(SECOND, NOW(), ?)) AS d", {fw::db::NowText()});
  // A minute leaves room for the time between the two clock readings, yet a difference of time
  // zone, a quarter of an hour or more, would still fail.
  EXPECT_LT(server.Int("d"), 60);

  model::do_::Bookshelves shelf;
  shelf.UserId = 1;
  shelf.BookId = 1;
  // Must come back character for character: a shift between time zones would change the hour.
  shelf.LastReadAt = "2025-03-07 18:05:09";
  auto id = dao::Bookshelves.Ctx(ctx()).Insert(shelf);
  ASSERT_TRUE(id);
  auto row = dao::Bookshelves.Ctx(ctx()).WherePri(*id).One();
  ASSERT_TRUE(row && row->has_value());
  EXPECT_EQ((*row)->Text("last_read_at"), "2025-03-07 18:05:09");
  EXPECT_TRUE((*row)->IsNull("added_at"));
  // Text gives "" for NULL, so only IsNull tells a missing time from an empty text.
  EXPECT_EQ((*row)->Text("added_at"), "");
}

}  // namespace
}  // namespace dbtest
