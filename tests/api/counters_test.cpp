// A book's counters follow its chapters and readers in the unit of work of every write: the
// number, word sum and latest chapter after creates, edits, moves and deletes (also twenty at
// once on one book), the readers with a history row after progress reports, history removal and
// account deletion, zero after the book's deletion. The back office's unfiltered chapter lists
// take their totals from the counters. Rows a book, chapter or slot names must be live.
// `brimlet recount` finds every difference and with --fix writes the counted values.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/service/registry.h"
#include "tests/api/catalogue_fixtures.h"
#include "tests/support/ledger_audit.h"

namespace api_test {
namespace {

struct Counters {
  std::int64_t chapters = 0, words = 0, latest = 0, readers = 0;
  bool operator==(const Counters&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counters& c) {
  return out << "{chapters " << c.chapters << ", words " << c.words << ", latest " << c.latest
             << ", readers " << c.readers << "}";
}

Counters Stored(std::int64_t book) {
  auto row = State().database->Execute(
      "SELECT chapters_count, words_count, latest_chapter_id, read_count FROM books WHERE id = ?",
      {book});
  EXPECT_TRUE(row && row->rows.size() == 1);
  if (!row || row->rows.size() != 1) return {};
  const auto& r = row->rows[0];
  return {r.Int("chapters_count"), r.Int("words_count"), r.Int("latest_chapter_id"),
          r.Int("read_count")};
}

// The same counted from the rows.
Counters Counted(std::int64_t book) {
  return {Scalar("SELECT COUNT(*) FROM chapters WHERE book_id = ? AND deleted_at IS NULL", {book}),
          Scalar("SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND "
                 "deleted_at IS NULL",
                 {book}),
          Scalar("SELECT COALESCE((SELECT id FROM chapters WHERE book_id = ? AND deleted_at IS "
                 "NULL ORDER BY sort DESC, id DESC LIMIT 1), 0)",
                 {book}),
          Scalar("SELECT COUNT(*) FROM user_read_history WHERE book_id = ?", {book})};
}

// `brimlet recount` as an operator runs it: its exit status and what it printed.
test_support::AuditRun Recount(std::vector<std::string> args = {}) {
  auto run = test_support::RunRecount(State().db, std::move(args));
  EXPECT_TRUE(fw::log::Init(TestConfig(State().db)).has_value());
  return run;
}

class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCatalogue();
    EnsureCategories({1});
    author_ = AuthorAccount("counters-author@example.com");
    book_ = MakeBook(author_.author_id, "Counted " + Unique());
    other_book_ = MakeBook(author_.author_id, "Counted other " + Unique());
    CountersWritten();
  }
  static std::string Unique() {
    static int n = 0;
    return std::to_string(++n);
  }
  test_support::HttpResponse Create(std::int64_t book, std::int64_t words, std::int64_t sort) {
    return Client().Post("/chapter",
                         {{"bookId", book},
                          {"title", "c" + Unique()},
                          {"content", "text"},
                          {"wordCount", words},
                          {"sort", sort}},
                         Bearer(admin_));
  }
  test_support::HttpResponse Edit(std::int64_t id, std::int64_t book, std::int64_t words,
                                  std::int64_t sort) {
    return Client().Put("/chapter",
                        {{"id", id},
                         {"bookId", book},
                         {"title", "e" + Unique()},
                         {"content", "text"},
                         {"wordCount", words},
                         {"sort", sort}},
                        Bearer(admin_));
  }
  test_support::HttpResponse Delete(std::int64_t id) {
    return Client().Json("DELETE", "/chapter", {{"id", id}}, Bearer(admin_));
  }
  std::int64_t Newest() { return Scalar("SELECT MAX(id) FROM chapters"); }
  // The reader's answers show the counters of the book.
  nlohmann::json Listed(std::int64_t book) {
    auto res = Client().Get("/book/app/list?authorId=" + std::to_string(author_.author_id) +
                            "&sort=id%20asc");
    EXPECT_EQ(res.json["code"], 0) << res.body;
    for (const auto& item : res.json["data"]["list"]) {
      if (item["id"] == book) return item;
    }
    return {};
  }

  std::string admin_ = AdminToken();
  SignedInAuthor author_;
  std::int64_t book_ = 0;
  std::int64_t other_book_ = 0;
};

TEST_F(CountersTest, EveryChapterWriteKeepsTheCounters) {
  ASSERT_EQ(Create(book_, 100, 1).json["code"], 0);
  const auto first = Newest();
  ASSERT_EQ(Create(book_, 50, 3).json["code"], 0);
  const auto third = Newest();
  ASSERT_EQ(Create(book_, 7, 3).json["code"], 0);  // the same sort: the higher id is the latest
  const auto tie = Newest();
  EXPECT_EQ(Stored(book_), (Counters{3, 157, tie, 0}));
  const auto item = Listed(book_);
  EXPECT_EQ(item["chaptersCount"], 3);
  EXPECT_EQ(item["wordsCount"], 157);
  EXPECT_EQ(item["latestChapterId"], tie);

  ASSERT_EQ(Edit(tie, book_, 10, 0).json["code"], 0);  // fewer words, no longer the latest
  EXPECT_EQ(Stored(book_), (Counters{3, 160, third, 0}));
  ASSERT_EQ(Edit(first, other_book_, 100, 9).json["code"], 0);  // moved: both books change
  EXPECT_EQ(Stored(book_), (Counters{2, 60, third, 0}));
  EXPECT_EQ(Stored(other_book_), (Counters{1, 100, first, 0}));
  ASSERT_EQ(Delete(third).json["code"], 0);
  EXPECT_EQ(Stored(book_), (Counters{1, 10, tie, 0}));
  ASSERT_EQ(Delete(tie).json["code"], 0);
  EXPECT_EQ(Stored(book_), (Counters{0, 0, 0, 0}));

  // Two chapters of the largest word count: the book's sum passes the largest INT.
  constexpr std::int64_t kLargest = 2147483647;
  ASSERT_EQ(Create(book_, kLargest, 1).json["code"], 0);
  const auto long_one = Newest();
  ASSERT_EQ(Create(book_, kLargest, 2).json["code"], 0);
  const auto long_two = Newest();
  EXPECT_EQ(Stored(book_), (Counters{2, 2 * kLargest, long_two, 0}));
  EXPECT_EQ(Listed(book_)["wordsCount"], 2 * kLargest);
  ASSERT_EQ(Delete(long_one).json["code"], 0);
  ASSERT_EQ(Delete(long_two).json["code"], 0);
  EXPECT_EQ(Stored(book_), (Counters{0, 0, 0, 0}));

  // The back office's lists without a filter count by the counters.
  ASSERT_EQ(Create(book_, 5, 1).json["code"], 0);
  auto all = Client().Get("/chapter?page=1&size=1", Bearer(admin_));
  EXPECT_EQ(all.json["data"]["total"],
            Scalar("SELECT COUNT(*) FROM chapters WHERE deleted_at IS NULL"));
  auto own = Client().Get("/chapter?page=1&size=1", Bearer(author_.token));
  EXPECT_EQ(own.json["data"]["total"], 2);

  // A deleted book's counters are zero; its chapters went with it.
  ASSERT_EQ(Client().Json("DELETE", "/book", {{"id", other_book_}}, Bearer(admin_)).json["code"],
            0);
  EXPECT_EQ(Stored(other_book_), (Counters{}));
  EXPECT_EQ(Recount().status, 0);
}

// Twenty chapter writes to one book at once (creates, edits, moves in and out, deletes), on
// the loops of one server: the book's row lock makes them count one after another.
TEST_F(CountersTest, TwentyConcurrentWritesToOneBookKeepItExact) {
  std::vector<std::int64_t> existing;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Create(book_, 10 + i, i).json["code"], 0);
    existing.push_back(Newest());
  }
  ASSERT_EQ(Create(other_book_, 33, 1).json["code"], 0);
  const auto visitor = Newest();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<int>> writes;
    for (int i = 0; i < 20; ++i) {
      writes.push_back(std::async(std::launch::async, [&, i]() -> int {
        start.wait();
        const std::int64_t mine = existing[static_cast<std::size_t>(i % 10)];
        switch (i % 5) {
          case 0:
          case 1:
            return Create(book_, 100 + i, 50 + i).json["code"];
          case 2:
            return Edit(mine, book_, 1000 + i + round, 100 - i).json["code"];
          case 3:
            // In and out of the book: the visitor moves, another chapter goes to the other book.
            return i == 3 ? Edit(visitor, round == 0 ? book_ : other_book_, 5, 200).json["code"]
                          : Edit(mine, other_book_, 9, 1).json["code"];
          default:
            return Delete(mine).json["code"];
        }
      }));
    }
    go.set_value();
    for (auto& w : writes) {
      const int code = w.get();
      // A chapter deleted by one write is not found by another of the same round.
      EXPECT_TRUE(code == 0 || code == 1003) << code;
    }
    EXPECT_EQ(Stored(book_), Counted(book_));
    EXPECT_EQ(Stored(other_book_), Counted(other_book_));
  }
  const auto run = Recount();
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(CountersTest, ReadersAreCountedByTheirHistoryRows) {
  ASSERT_EQ(Create(book_, 10, 1).json["code"], 0);
  const auto chapter = Newest();
  auto report = [&](const std::string& token) {
    return Client()
        .Post("/chapter/app/progress",
              {{"bookId", book_}, {"chapters", {{{"chapterId", chapter}, {"progress", 40}}}}},
              Bearer(token))
        .json["code"];
  };
  const std::string one = ReaderToken("counters-one@example.com");
  const std::string two = ReaderToken("counters-two@example.com");
  ASSERT_EQ(report(one), 0);
  ASSERT_EQ(report(one), 0);  // the same reader again: no new reader
  ASSERT_EQ(report(two), 0);
  EXPECT_EQ(Stored(book_).readers, 2);
  EXPECT_EQ(Listed(book_)["readCount"], 2);

  // History removal (a service the policy admits no role to by default) and account deletion
  // each take one reader away.
  const auto& history = State().app->services().UserReadHistory();
  auto removed = history.Remove(
      Db(), {.UserId = Scalar("SELECT id FROM users WHERE email = 'counters-one@example.com'"),
             .BookIds = {book_, other_book_}});
  ASSERT_TRUE(removed.has_value()) << removed.error().What();
  EXPECT_EQ(Stored(book_).readers, 1);
  ASSERT_EQ(report(one), 0);  // a new first row
  EXPECT_EQ(Stored(book_).readers, 2);
  ASSERT_EQ(Client()
                .Post("/user/delete", {{"password", kPassword}},
                      Bearer(ReaderToken("counters-two@example.com")))
                .json["code"],
            0);
  EXPECT_EQ(Stored(book_), Counted(book_));
  EXPECT_EQ(Stored(book_).readers, 1);
  EXPECT_EQ(Recount().status, 0);
}

// Chapters whose book is not live (left from before the check, or written behind the server)
// count in the total of every chapter; deleting one lowers it.
TEST_F(CountersTest, StrayChaptersCountInTheTotal) {
  ASSERT_EQ(Create(book_, 10, 1).json["code"], 0);
  Exec(
      "INSERT INTO chapters (book_id, title, content, created_at, updated_at) "
      "VALUES (987654321, 'stray', 'x', UTC_TIMESTAMP(), UTC_TIMESTAMP())");
  const auto stray = Newest();
  auto found = Recount();
  EXPECT_EQ(found.status, 1);
  EXPECT_NE(found.out.find("stray chapters differ: stored 0, counted 1"), std::string::npos)
      << found.out;
  CountersWritten();
  auto total = [&] {
    return Client().Get("/chapter?size=1", Bearer(admin_)).json["data"]["total"];
  };
  EXPECT_EQ(total(), 2);
  ASSERT_EQ(Delete(stray).json["code"], 0);
  EXPECT_EQ(total(), 1);
  EXPECT_EQ(Recount().status, 0);
}

TEST_F(CountersTest, RecountReportsAndFixesEveryDifference) {
  ASSERT_EQ(Create(book_, 10, 1).json["code"], 0);
  const auto chapter = Newest();
  EXPECT_EQ(Recount().status, 0);
  Exec("UPDATE books SET chapters_count = 5, read_count = 3 WHERE id = ?", {book_});
  Exec("UPDATE books SET latest_chapter_id = 77, words_count = 1 WHERE id = ?", {other_book_});
  auto found = Recount();
  EXPECT_EQ(found.status, 1);
  const std::string b = std::to_string(book_);
  const std::string o = std::to_string(other_book_);
  EXPECT_NE(found.out.find("recount: database " + State().db.database +
                           ": 2 live books checked, 2 books' counters differ"),
            std::string::npos)
      << found.out;
  EXPECT_NE(found.out.find("counters differ: book " + b +
                           ": chapters_count 5 (counted 1) read_count 3 (counted 0)\n"),
            std::string::npos)
      << found.out;
  EXPECT_NE(found.out.find("counters differ: book " + o +
                           ": words_count 1 (counted 0) latest_chapter_id 77 (counted 0)\n"),
            std::string::npos)
      << found.out;
  EXPECT_NE(found.out.find("recount: FAILED"), std::string::npos);
  auto fixed = Recount({"--fix"});
  EXPECT_EQ(fixed.status, 1);
  EXPECT_NE(fixed.out.find("recount: 2 counters written"), std::string::npos) << fixed.out;
  EXPECT_EQ(Stored(book_), (Counters{1, 10, chapter, 0}));
  auto clean = Recount();
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_NE(clean.out.find("recount: clean"), std::string::npos);
  EXPECT_EQ(Recount({"--bogus"}).status, 2);
}

// A book names a live author and category, a chapter a live book, a slot a live book; anything
// else is refused with the route's not-found answer and nothing is stored.
TEST_F(CountersTest, LinksMustPointAtLiveRows) {
  const auto gone_author = Insert(
      "INSERT INTO authors (user_id, pen_name, status, created_at, updated_at, deleted_at) "
      "VALUES (987654, 'gone', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP(), UTC_TIMESTAMP())");
  Exec(
      "INSERT IGNORE INTO categories (id, name, channel, deleted_at) "
      "VALUES (987, 'gone category', 1, UTC_TIMESTAMP())");
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {other_book_});
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    nlohmann::json body;
    const char* message;
  };
  const nlohmann::json book = {{"title", "linked"}, {"categoryId", 1}};
  auto with = [](nlohmann::json body, const nlohmann::json& more) {
    body.update(more);
    return body;
  };
  const auto chapter = [&] {
    EXPECT_EQ(Create(book_, 1, 1).json["code"], 0);
    return Newest();
  }();
  const auto slot = Insert(
      "INSERT INTO book_recommendations (book_id, type, cover_url, sort_order, status, created_at, "
      "updated_at) VALUES (?, 1, 'c', 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {book_});
  const nlohmann::json slot_body = {
      {"type", 2}, {"coverUrl", "c"}, {"sortOrder", 1}, {"status", 1}};
  const std::vector<Case> cases = {
      {"book of a missing author", "POST", "/book", with(book, {{"authorId", 99999}}),
       "Author not found"},
      {"book of a deleted author", "POST", "/book", with(book, {{"authorId", gone_author}}),
       "Author not found"},
      {"book of a deleted category", "POST", "/book",
       with(book, {{"authorId", author_.author_id}, {"categoryId", 987}}), "Category not found"},
      {"book moved to a missing author", "PUT", "/book",
       with(book, {{"id", book_}, {"authorId", 99999}}), "Author not found"},
      {"book moved to a missing category", "PUT", "/book",
       with(book, {{"id", book_}, {"authorId", author_.author_id}, {"categoryId", 99999}}),
       "Category not found"},
      {"chapter of a deleted book",
       "POST",
       "/chapter",
       {{"bookId", other_book_}, {"title", "t"}, {"content", "c"}},
       "Book not found"},
      {"chapter moved to a missing book",
       "PUT",
       "/chapter",
       {{"id", chapter}, {"bookId", 99999}, {"title", "t"}, {"content", "c"}},
       "Book not found"},
      {"slot of a missing book", "POST", "/recommend", with(slot_body, {{"bookId", 99999}}),
       "Book not found"},
      {"slot moved to a deleted book", "PUT", "/recommend",
       with(slot_body, {{"id", slot}, {"bookId", other_book_}}), "Book not found"},
  };
  auto snapshot = [] {
    return Rows(
               "SELECT CONCAT_WS('|', (SELECT GROUP_CONCAT(CONCAT_WS(',', id, author_id, "
               "category_id, "
               "title) ORDER BY id) FROM books), (SELECT GROUP_CONCAT(CONCAT_WS(',', id, book_id, "
               "title) ORDER BY id) FROM chapters), (SELECT GROUP_CONCAT(CONCAT_WS(',', id, "
               "book_id, "
               "type) ORDER BY id) FROM book_recommendations)) AS s")
        .front()
        .Text("s");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = snapshot();
    auto res = Client().Json(c.method, c.path, c.body, Bearer(admin_));
    EXPECT_EQ(res.json["code"], 1003) << res.body;
    EXPECT_EQ(res.json["message"], c.message);
    EXPECT_EQ(snapshot(), before);
  }
}

// A book deleted while chapters are written into it: each chapter write either came first (and
// went with the book) or found the book gone. No live chapter is left of a deleted book.
TEST_F(CountersTest, NoChapterLandsInABookDeletedAtTheSameTime) {
  for (int round = 0; round < 3; ++round) {
    const auto doomed = MakeBook(author_.author_id, "Doomed " + Unique());
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<int>> writes;
    for (int i = 0; i < 8; ++i) {
      writes.push_back(std::async(std::launch::async, [&, i]() -> int {
        start.wait();
        if (i == 4) {
          return Client().Json("DELETE", "/book", {{"id", doomed}}, Bearer(admin_)).json["code"];
        }
        return Create(doomed, 1, i).json["code"];
      }));
    }
    go.set_value();
    for (auto& w : writes) {
      const int code = w.get();
      EXPECT_TRUE(code == 0 || code == 1003) << code;
    }
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM chapters WHERE book_id = ? AND deleted_at IS NULL", {doomed}),
        0);
  }
  EXPECT_EQ(Recount().status, 0);
}

}  // namespace
}  // namespace api_test
