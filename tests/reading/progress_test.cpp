// Reading progress: every check before any write, read records per reader, book and chapter,
// the history entry and the shelf entry's place, and reports racing each other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

#include "tests/reading/reading_env.h"

namespace reading_test {
namespace {

using nlohmann::json;

// Sends one report as this reader. The order of the items matters: the last one decides the
// history entry and the place on the shelf.
test_support::HttpResponse Report(const Reader& r, std::int64_t book, const json& chapters) {
  return Client().Post("/chapter/app/progress", {{"bookId", book}, {"chapters", chapters}}, r.auth);
}
json Item(std::int64_t chapter, std::int64_t progress) {
  return {{"chapterId", chapter}, {"progress", progress}};
}

// Counts over all books of the reader. Each test makes a reader of its own, so the count holds
// just that test's records.
std::int64_t RecordsOf(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_read_records WHERE user_id = ?", {user});
}
std::int64_t HistoryOf(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_read_history WHERE user_id = ?", {user});
}
// Reads a single value, which relies on there being at most one record for a reader, book and
// chapter.
std::int64_t ProgressOf(std::int64_t user, std::int64_t book, std::int64_t chapter) {
  return Scalar(
      "SELECT progress FROM user_read_records WHERE user_id = ? AND book_id = ? AND chapter_id = ?",
      {user, book, chapter});
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name goes into the book titles, so each test works on books of its own.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    book_ = api_test::MakeBook(1, "progress-book-" + name);
    other_ = api_test::MakeBook(1, "progress-other-" + name);
    first_ = MakeChapter(book_, "one", 1);
    // The last chapter is made before the middle one, so the order of creation differs from the
    // order by sort number, and code that confuses the two gives a wrong final chapter.
    final_ = MakeChapter(book_, "three", 3);
    middle_ = MakeChapter(book_, "two", 2);
    foreign_ = MakeChapter(other_, "elsewhere", 1);
  }
  std::int64_t book_ = 0, other_ = 0, first_ = 0, middle_ = 0, final_ = 0, foreign_ = 0;
};

// Reports refused before anything is written, and the edge values that pass.
TEST_F(ProgressTest, ChecksComeBeforeAnyWrite) {
  const Reader r = MakeReader("progress-checks@example.com");
  struct Case {
    const char* what;
    json chapters;
    int code;
    const char* message;
  };
  // The first three cases put a valid item before the bad one: if items were written as they were
  // checked, first_ would leave a record and the counts below would not be 0. The last two hold no
  // chapter of the book at all and answer 1003 instead of 2.
  const Case refused[] = {
      {"101 after a valid item", json::array({Item(first_, 50), Item(middle_, 101)}), 2,
       "Reading progress is invalid, must be between 0 and 100"},
      {"-1 after a valid item", json::array({Item(first_, 50), Item(middle_, -1)}), 2,
       "Reading progress is invalid, must be between 0 and 100"},
      {"chapter id 0", json::array({Item(first_, 50), Item(0, 10)}), 2,
       "Chapter ID cannot be empty"},
      {"only a chapter of another book", json::array({Item(foreign_, 10)}), 1003,
       "Chapter not found"},
      {"only ids that do not exist", json::array({Item(987654321, 10)}), 1003, "Chapter not found"},
  };
  for (const Case& c : refused) {
    auto res = Report(r, book_, c.chapters);
    EXPECT_EQ(res.json["code"], c.code) << c.what << ": " << res.body;
    EXPECT_EQ(res.json["message"], c.message) << c.what;
  }
  // A report without items is refused as well; the test leaves open with which code.
  auto empty = Report(r, book_, json::array());
  EXPECT_NE(empty.json["code"], 0) << empty.body;
  // Counted once after all the refusals, so a write by any of them shows here.
  EXPECT_EQ(RecordsOf(r.id), 0);
  EXPECT_EQ(HistoryOf(r.id), 0);

  // Both ends of the range are allowed, and the values are stored as they were sent.
  const Case accepted[] = {
      {"0", json::array({Item(first_, 0)}), 0, "Operation successful"},
      {"100", json::array({Item(middle_, 100)}), 0, "Operation successful"},
  };
  for (const Case& c : accepted) {
    auto res = Report(r, book_, c.chapters);
    EXPECT_EQ(res.json["code"], c.code) << c.what << ": " << res.body;
  }
  EXPECT_EQ(ProgressOf(r.id, book_, first_), 0);
  EXPECT_EQ(ProgressOf(r.id, book_, middle_), 100);

  // The token is valid but belongs to an administrator and not to a reader, so the report is
  // refused.
  auto admin = Client().Post("/chapter/app/progress",
                             {{"bookId", book_}, {"chapters", json::array({Item(first_, 1)})}},
                             Bearer(api_test::AdminToken("progress-admin")));
  EXPECT_EQ(admin.json["code"], 2) << admin.body;
}

// Records, history and shelf after each report of a sequence, on a book that is on the shelf.
TEST_F(ProgressTest, ReportsMoveRecordsHistoryAndShelf) {
  const Reader r = MakeReader("progress-table@example.com");
  // The shelf entry has to exist first, since a report updates it but does not create one.
  ASSERT_EQ(Client().Post("/book/shelf/add", {{"bookId", book_}}, r.auth).json["code"], 0);
  struct Step {
    const char* what;
    json chapters;
    std::int64_t history_chapter;
    int read_status;
    double percent;
  };
  // The steps build on each other. The percentage is the number of chapters with a record out of
  // 3, whatever their progress: final_ gives 1/3, first_ makes it 2/3, the third step adds no new
  // chapter, and middle_ completes 100 although it stands at 20. The expected values divide before
  // multiplying because they are compared exactly, and another order can differ in the last bit.
  const Step steps[] = {
      {"final chapter at 100", json::array({Item(final_, 100)}), final_, 2, 1.0 / 3.0 * 100.0},
      {"first chapter sets reading again", json::array({Item(first_, 100)}), first_, 1,
       2.0 / 3.0 * 100.0},
      {"the last item wins over a higher sort", json::array({Item(final_, 5), Item(first_, 7)}),
       first_, 1, 2.0 / 3.0 * 100.0},
      {"an id listed twice: the later item wins",
       json::array({Item(middle_, 90), Item(middle_, 20)}), middle_, 1, 100.0},
  };
  for (const Step& s : steps) {
    auto res = Report(r, book_, s.chapters);
    ASSERT_EQ(res.json["code"], 0) << s.what << ": " << res.body;
    auto shelf = State().database->Execute(
        "SELECT last_read_chapter_id, last_read_percent, read_status, last_read_at FROM "
        "bookshelves "
        "WHERE user_id = ? AND book_id = ?",
        {r.id, book_});
    ASSERT_TRUE(shelf && shelf->rows.size() == 1) << s.what;
    EXPECT_EQ(shelf->rows[0].Int("last_read_chapter_id"), s.history_chapter) << s.what;
    EXPECT_EQ(shelf->rows[0].Int("read_status"), s.read_status) << s.what;
    // Index 1 is last_read_percent, the second column selected. get_if gives null when the value
    // is not a double, so the pointer is checked before it is read.
    const auto* percent = std::get_if<double>(&shelf->rows[0].values().at(1));
    ASSERT_NE(percent, nullptr) << s.what;
    EXPECT_EQ(*percent, s.percent) << s.what;  // exactly, no rounding
    EXPECT_EQ(Scalar("SELECT chapter_id FROM user_read_history WHERE user_id = ? AND book_id = ?",
                     {r.id, book_}),
              s.history_chapter)
        << s.what;
  }
  // Four reports with six items leave one history row, moved each time, and one record for each of
  // the three chapters.
  EXPECT_EQ(HistoryOf(r.id), 1);
  EXPECT_EQ(RecordsOf(r.id), 3);
  // A lower progress reported later replaced the higher one.
  EXPECT_EQ(ProgressOf(r.id, book_, final_), 5);
  EXPECT_EQ(ProgressOf(r.id, book_, middle_), 20);
}

TEST_F(ProgressTest, BookOffTheShelfGetsRecordsAndHistoryOnly) {
  const Reader r = MakeReader("progress-unshelved@example.com");
  // The foreign chapter passes here because first_ belongs to the book; reported alone it is
  // answered with "Chapter not found".
  auto res = Report(r, book_, json::array({Item(first_, 40), Item(foreign_, 60)}));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  // The chapter of the other book is recorded under the reported book.
  EXPECT_EQ(ProgressOf(r.id, book_, foreign_), 60);
  EXPECT_EQ(RecordsOf(r.id), 2);
  EXPECT_EQ(HistoryOf(r.id), 1);
  // Reading a book does not put it on the shelf.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM bookshelves WHERE user_id = ?", {r.id}), 0);
}

// A chapter recorded under its own book and then reported under another book has a record per
// book: records are kept per reader, book and chapter.
TEST_F(ProgressTest, ChapterReportedUnderTwoBooksHasARecordForEach) {
  const Reader r = MakeReader("progress-two-books@example.com");
  auto own = Report(r, other_, json::array({Item(foreign_, 30)}));
  ASSERT_EQ(own.json["code"], 0) << own.body;
  auto under_other = Report(r, book_, json::array({Item(first_, 10), Item(foreign_, 80)}));
  ASSERT_EQ(under_other.json["code"], 0) << under_other.body;
  // The later report of 80 under book_ left the 30 under the chapter's own book as it was.
  EXPECT_EQ(ProgressOf(r.id, other_, foreign_), 30);
  EXPECT_EQ(ProgressOf(r.id, book_, foreign_), 80);
  // The three are foreign_ under other_, and first_ and foreign_ under book_.
  EXPECT_EQ(RecordsOf(r.id), 3);
}

// Twenty reports of one reader at once: one record per chapter, one history row.
TEST_F(ProgressTest, ParallelReportsKeepOneRecordAndOneHistoryRow) {
  const Reader r = MakeReader("progress-race@example.com");
  ASSERT_EQ(Client().Post("/book/shelf/add", {{"bookId", book_}}, r.auth).json["code"], 0);
  // Report i sends i for first_ and 100 - i for final_, so only report 0 has the final chapter at
  // 100 and the others go down to 81. The reports can finish in any order, so the checks below use
  // only what must hold for each order.
  auto answers = AllAtOnce(20, [&](int i) {
    return Report(r, book_, json::array({Item(first_, i), Item(final_, 100 - i)}));
  });
  for (const auto& res : answers) EXPECT_EQ(res.json["code"], 0) << res.body;
  // The forty items sent come down to two records, one for each chapter.
  EXPECT_EQ(RecordsOf(r.id), 2);
  EXPECT_EQ(HistoryOf(r.id), 1);
  EXPECT_EQ(Scalar("SELECT read_status FROM bookshelves WHERE user_id = ?", {r.id}), 2);
  LedgerAudit();
}

}  // namespace
}  // namespace reading_test
