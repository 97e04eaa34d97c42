// Chapters: back-office upkeep (filters, the seven written columns, moves between books, the
// delete with its readers' rows in one unit of work), the reader's list with read and bought
// state, the text of locked chapters, and which chapters an author may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

// A live chapter row; answers its id.
std::int64_t MakeChapter(std::int64_t book_id, const std::string& title, std::int64_t sort,
                         std::int64_t locked = 0, std::int64_t price = 0) {
  auto done = State().database->Execute(
      "INSERT INTO chapters (book_id, title, content, word_count, sort, is_locked, "
      "required_score, created_at, updated_at) "
      "VALUES (?, ?, ?, 1000, ?, ?, ?, '2026-03-07 18:05:09', '2026-03-07 18:05:09')",
      {book_id, title, "text of " + title, sort, locked, price});
  CountersWritten();
  EXPECT_TRUE(done.has_value()) << title;
  return done ? done->insert_id : 0;
}

void Bought(std::int64_t user_id, std::int64_t book_id, std::int64_t chapter_id) {
  Exec(
      "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, "
      "purchase_time) VALUES (?, ?, ?, 30, UTC_TIMESTAMP())",
      {user_id, book_id, chapter_id});
}

void ReadRecord(std::int64_t user_id, std::int64_t book_id, std::int64_t chapter_id,
                std::int64_t progress, const std::string& read_at) {
  Exec(
      "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress, read_at, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {user_id, book_id, chapter_id, progress, read_at});
}

// Every live chapter row as text, to see that a refused request changed nothing.
std::string ChapterSnapshot() {
  auto rows = State().database->Execute(
      "SELECT CONCAT_WS('|', id, book_id, title, content, word_count, sort, is_locked, "
      "required_score) AS r FROM chapters WHERE deleted_at IS NULL ORDER BY id");
  EXPECT_TRUE(rows.has_value());
  std::string out;
  if (rows) {
    for (const auto& row : rows->rows) out += row.Text("r") + "\n";
  }
  return out;
}

class ChapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCatalogue();
    owner_ = AuthorAccount("chap-owner@example.com");
    other_ = AuthorAccount("chap-other@example.com");
    reader_id_ = RegisterReader("chap-reader@example.com");
    reader_ = Login("/user/login", {{"email", "chap-reader@example.com"}, {"password", kPassword}});
    own_book_ = MakeBook(owner_.author_id, "Chap own " + Unique());
    other_book_ = MakeBook(other_.author_id, "Chap other " + Unique());
  }
  static std::string Unique() {
    static int n = 0;
    return std::to_string(++n);
  }
  nlohmann::json AppList(std::int64_t book, const test_support::HeaderList& auth = {},
                         const std::string& extra = "") const {
    auto res = Client().Get("/chapter/app/list?bookId=" + std::to_string(book) + extra, auth);
    EXPECT_EQ(res.status, 200) << res.body;
    return res.json;
  }
  nlohmann::json Detail(std::int64_t id, const test_support::HeaderList& auth = {}) const {
    return Client().Get("/chapter/app/detail?id=" + std::to_string(id), auth).json;
  }
  std::string admin_ = AdminToken();
  SignedInAuthor owner_;
  SignedInAuthor other_;
  std::int64_t reader_id_ = 0;
  std::string reader_;
  std::int64_t own_book_ = 0;
  std::int64_t other_book_ = 0;
};

TEST_F(ChapterTest, ListFiltersByBookLockAndTitleAndCountsEveryMatch) {
  MakeChapter(own_book_, "Dawn", 1);
  MakeChapter(own_book_, "Dusk", 2, 1, 30);
  MakeChapter(own_book_, "100% night_", 3, 1, 30);
  MakeChapter(other_book_, "Elsewhere", 1);
  const std::string book = "&bookId=" + std::to_string(own_book_);
  struct Case {
    std::string query;
    std::int64_t total;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {book, 3, 3},                     // size absent: every chapter, one page
      {book + "&isLocked=0", 3, 3},     // 0 is no filter
      {book + "&isLocked=1", 2, 2},     // locked ones only
      {book + "&title=%25", 3, 3},      // "%" is a wildcard
      {book + "&title=D", 2, 2},        // contains
      {book + "&title=Du_k", 1, 1},     // "_" is a wildcard too: any one character
      {book + "&page=2&size=2", 3, 1},  // the total ignores paging
      {book + "&title=nothing", 0, 0},  // none: list null
  };
  for (const auto& c : cases) {
    auto res = Client().Get("/chapter?x=1" + c.query, Bearer(admin_));
    ASSERT_EQ(res.json["code"], 0) << c.query << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], c.total) << c.query;
    const auto& list = res.json["data"]["list"];
    if (c.rows == 0) {
      EXPECT_TRUE(list.is_null()) << c.query;
    } else {
      EXPECT_EQ(list.size(), c.rows) << c.query;
    }
  }
  auto res =
      Client().Get("/chapter?bookId=" + std::to_string(own_book_) + "&isLocked=1", Bearer(admin_));
  const auto row = nlohmann::ordered_json::parse(res.body)["data"]["list"][0];
  EXPECT_EQ(KeysInOrder(row),
            (std::vector<std::string>{"id", "bookId", "title", "content", "wordCount", "sort",
                                      "isLocked", "requiredScore"}));
  EXPECT_EQ(row["content"], "text of Dusk");
  EXPECT_EQ(row["requiredScore"], 30);
}

// The seven columns are written as sent; each write keeps the counters of the books it touches
// (a move changes both), and a chapter is written into a live book only.
TEST_F(ChapterTest, CreateAndEditWriteTheSevenColumnsAndKeepTheBooksCounters) {
  auto counters = [](std::int64_t book) {
    auto row = State().database->Execute(
        "SELECT chapters_count, words_count, latest_chapter_id FROM books WHERE id = ?", {book});
    EXPECT_TRUE(row && row->rows.size() == 1);
    if (!row || row->rows.size() != 1) return std::vector<std::int64_t>{};
    const auto& r = row->rows[0];
    return std::vector<std::int64_t>{r.Int("chapters_count"), r.Int("words_count"),
                                     r.Int("latest_chapter_id")};
  };
  const nlohmann::json body = {{"title", "Orphan"}, {"content", "c"}, {"wordCount", 12},
                               {"sort", 4},         {"isLocked", 1},  {"requiredScore", 9}};
  // A book id that names no live book is refused, for an administrator too.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {MakeBook(1, "Gone")});
  for (std::int64_t missing : {std::int64_t{987654321}, Scalar("SELECT id FROM books WHERE "
                                                               "title = 'Gone'")}) {
    auto refused = body;
    refused["bookId"] = missing;
    const std::string before = ChapterSnapshot();
    auto res = Client().Post("/chapter", refused, Bearer(admin_));
    EXPECT_EQ(res.json["code"], 1003) << res.body;
    EXPECT_EQ(res.json["message"], "Book not found");
    EXPECT_EQ(ChapterSnapshot(), before);
  }

  auto created_body = body;
  created_body["bookId"] = other_book_;
  auto created = Client().Post("/chapter", created_body, Bearer(admin_));
  ASSERT_EQ(created.json["code"], 0) << created.body;
  const auto id = Scalar("SELECT id FROM chapters WHERE title = 'Orphan'");
  EXPECT_NE(ChapterSnapshot().find(std::to_string(id) + "|" + std::to_string(other_book_) +
                                   "|Orphan|c|12|4|1|9\n"),
            std::string::npos);
  EXPECT_EQ(counters(other_book_), (std::vector<std::int64_t>{1, 12, id}));

  // Edit with only the required fields: the others become 0; the chapter moves to a book.
  auto edited = Client().Put(
      "/chapter", {{"id", id}, {"bookId", own_book_}, {"title", "Found"}, {"content", "new"}},
      Bearer(admin_));
  ASSERT_EQ(edited.json["code"], 0) << edited.body;
  auto row = State().database->Execute(
      "SELECT book_id, title, content, word_count, sort, is_locked, required_score "
      "FROM chapters WHERE id = ?",
      {id});
  ASSERT_TRUE(row && row->rows.size() == 1);
  EXPECT_EQ(row->rows[0].Int("book_id"), own_book_);
  EXPECT_EQ(row->rows[0].Text("title"), "Found");
  EXPECT_EQ(row->rows[0].Text("content"), "new");
  for (const char* column : {"word_count", "sort", "is_locked", "required_score"}) {
    EXPECT_EQ(row->rows[0].Int(column), 0) << column;
  }
  EXPECT_EQ(counters(other_book_), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(counters(own_book_), (std::vector<std::int64_t>{1, 0, id}));
  // Moving it to a book that is not live is refused and changes nothing.
  auto lost = Client().Put("/chapter",
                           {{"id", id}, {"bookId", 987654321}, {"title", "t"}, {"content", "c"}},
                           Bearer(admin_));
  EXPECT_EQ(lost.json["code"], 1003) << lost.body;
  EXPECT_EQ(counters(own_book_), (std::vector<std::int64_t>{1, 0, id}));

  auto deleted = Client().Json("DELETE", "/chapter", {{"id", id}}, Bearer(admin_));
  ASSERT_EQ(deleted.json["code"], 0) << deleted.body;
  EXPECT_EQ(counters(own_book_), (std::vector<std::int64_t>{0, 0, 0}));

  // A deleted or unknown chapter is not found, for edit and delete alike.
  for (const auto& method : {"PUT", "DELETE"}) {
    auto again = Client().Json(
        method, "/chapter", {{"id", id}, {"bookId", own_book_}, {"title", "t"}, {"content", "c"}},
        Bearer(admin_));
    EXPECT_EQ(again.json["code"], 1003) << method << ": " << again.body;
    EXPECT_EQ(again.json["message"], "Chapter not found") << method;
  }
}

// A price or word count below zero is refused as an invalid field (code 51) before anything is
// written, on create and on edit, for authors and administrators alike; zero is accepted.
// Values no chapter can hold are refused as invalid fields (code 51) and nothing is written: a
// negative price or word count, a lock flag other than 0 and 1, integers beyond their INT
// columns, a title longer than its 255 characters.
TEST_F(ChapterTest, NegativePriceOrWordCountIsRefused) {
  const auto chapter = MakeChapter(own_book_, "Priced", 1, 1, 30);
  struct Case {
    const char* what;
    nlohmann::json fields;
    int code;
  };
  const std::vector<Case> cases = {
      {"negative price", {{"requiredScore", -1000}, {"isLocked", 1}}, 51},
      {"price of -1", {{"requiredScore", -1}}, 51},
      {"negative word count", {{"wordCount", -5}}, 51},
      {"both negative", {{"wordCount", -1}, {"requiredScore", -1}}, 51},
      {"locked 7", {{"isLocked", 7}}, 51},
      {"locked -1", {{"isLocked", -1}}, 51},
      {"word count beyond INT", {{"wordCount", 2147483648LL}}, 51},
      {"price beyond INT", {{"requiredScore", 3000000000LL}}, 51},
      {"sort beyond INT", {{"sort", -2147483649LL}}, 51},
      {"title of 256 characters", {{"title", std::string(256, 't')}}, 51},
      {"zero", {{"wordCount", 0}, {"requiredScore", 0}}, 0},
      {"the largest INT and a title of 255 characters",
       {{"wordCount", 2147483647LL}, {"title", std::string(254, 't') + "题"}, {"isLocked", 1}},
       0},
  };
  for (const std::string& token : {owner_.token, admin_}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (token == admin_ ? " (administrator)" : " (author)"));
      nlohmann::json body = {{"bookId", own_book_}, {"title", "Priced"}, {"content", "text"}};
      body.update(c.fields);
      const std::string before = ChapterSnapshot();
      auto created = Client().Post("/chapter", body, Bearer(token));
      EXPECT_EQ(created.json["code"], c.code) << created.body;
      body["id"] = chapter;
      auto edited = Client().Put("/chapter", body, Bearer(token));
      EXPECT_EQ(edited.json["code"], c.code) << edited.body;
      if (c.code != 0) {
        EXPECT_EQ(ChapterSnapshot(), before);
      }
    }
  }
}

// The delete takes the readers' read records and purchases of that chapter with it, and only
// those; points, ledger, history and shelf stay.
TEST_F(ChapterTest, DeleteRemovesTheChaptersReadRecordsAndPurchasesOnly) {
  const auto gone = MakeChapter(own_book_, "Gone", 1, 1, 30);
  const auto kept = MakeChapter(own_book_, "Kept", 2, 1, 30);
  Exec("UPDATE users SET points = 55 WHERE id = ?", {reader_id_});
  for (auto chapter : {gone, kept}) {
    ReadRecord(reader_id_, own_book_, chapter, 40, "2026-03-01 10:00:00");
    Bought(reader_id_, own_book_, chapter);
    Exec(
        "INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, "
        "description, created_at) VALUES (?, 1, -30, ?, 'x', UTC_TIMESTAMP())",
        {reader_id_, chapter});
  }
  Exec("INSERT INTO user_read_history (user_id, book_id, chapter_id) VALUES (?, ?, ?)",
       {reader_id_, own_book_, gone});
  Exec("INSERT INTO bookshelves (user_id, book_id, last_read_chapter_id) VALUES (?, ?, ?)",
       {reader_id_, own_book_, gone});

  auto res = Client().Json("DELETE", "/chapter", {{"id", gone}}, Bearer(owner_.token));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM chapters WHERE id = ? AND deleted_at IS NOT NULL", {gone}),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_records WHERE chapter_id = ?", {gone}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_chapter_purchases WHERE chapter_id = ?", {gone}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_records WHERE chapter_id = ?", {kept}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_chapter_purchases WHERE chapter_id = ?", {kept}), 1);
  EXPECT_EQ(Scalar("SELECT points FROM users WHERE id = ?", {reader_id_}), 55);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_points_logs WHERE user_id = ?", {reader_id_}), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_history WHERE chapter_id = ?", {gone}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM bookshelves WHERE last_read_chapter_id = ?", {gone}), 1);
  Exec("DELETE FROM user_points_logs WHERE user_id = ?", {reader_id_});
  Exec("DELETE FROM user_read_history WHERE user_id = ?", {reader_id_});
  Exec("DELETE FROM bookshelves WHERE user_id = ?", {reader_id_});
}

// When the last step (the chapter's own soft delete) fails, the two earlier deletions are
// undone with it.
TEST_F(ChapterTest, DeleteIsOneUnitOfWork) {
  const auto chapter = MakeChapter(own_book_, "Stuck", 1, 1, 30);
  ReadRecord(reader_id_, own_book_, chapter, 40, "2026-03-01 10:00:00");
  Bought(reader_id_, own_book_, chapter);
  Exec("DROP TRIGGER IF EXISTS chapter_test_refuse_delete");
  Exec(
      "CREATE TRIGGER chapter_test_refuse_delete BEFORE UPDATE ON chapters FOR EACH ROW "
      "BEGIN IF NEW.deleted_at IS NOT NULL AND NEW.title = 'Stuck' THEN "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
  auto res = Client().Json("DELETE", "/chapter", {{"id", chapter}}, Bearer(admin_));
  Exec("DROP TRIGGER IF EXISTS chapter_test_refuse_delete");
  EXPECT_EQ(res.json["code"], 2) << res.body;
  EXPECT_EQ(res.json["message"], "Chapter deletion failed");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM chapters WHERE id = ? AND deleted_at IS NULL", {chapter}),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_records WHERE chapter_id = ?", {chapter}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_chapter_purchases WHERE chapter_id = ?", {chapter}),
            1);
}

// Read state: any read record means 100, with its time. Bought state: a free chapter counts as
// bought for a signed-in reader, a locked one once a purchase row exists. A caller without a
// reader account sees neither, free chapters included.
TEST_F(ChapterTest, ReaderListShowsReadAndBoughtStateOnlyToTheSignedInReader) {
  const auto free1 = MakeChapter(own_book_, "Free read", 1);
  const auto free2 = MakeChapter(own_book_, "Free unread", 2);
  const auto bought = MakeChapter(own_book_, "Locked bought", 3, 1, 30);
  const auto locked = MakeChapter(own_book_, "Locked", 4, 1, 30);
  ReadRecord(reader_id_, own_book_, free1, 10, "2026-03-01 10:00:00");
  ReadRecord(reader_id_, own_book_, bought, 0, "2026-03-02 11:30:00");
  Bought(reader_id_, own_book_, bought);
  // Another reader's rows count for nobody else.
  const auto someone = RegisterReader("chap-someone@example.com");
  ReadRecord(someone, own_book_, locked, 100, "2026-03-03 12:00:00");
  Bought(someone, own_book_, locked);

  struct Want {
    std::int64_t id;
    std::int64_t progress;
    nlohmann::json read_at;
    bool purchased;
  };
  auto check = [&](const nlohmann::json& answer, const std::vector<Want>& want,
                   const std::string& who) {
    ASSERT_EQ(answer["code"], 0) << who << ": " << answer.dump();
    EXPECT_EQ(answer["data"]["total"], 4) << who;
    const auto& list = answer["data"]["list"];
    ASSERT_EQ(list.size(), want.size()) << who;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(list[i]["id"], want[i].id) << who << " row " << i;
      EXPECT_EQ(list[i]["readProgress"], want[i].progress) << who << " row " << i;
      EXPECT_EQ(list[i]["readAt"], want[i].read_at) << who << " row " << i;
      EXPECT_EQ(list[i]["isPurchased"], want[i].purchased) << who << " row " << i;
    }
  };
  const nlohmann::json none;
  check(AppList(own_book_, Bearer(reader_), "&isDesc=true"),
        {{locked, 0, none, false},
         {bought, 100, "2026-03-02 11:30:00", true},
         {free2, 0, none, true},
         {free1, 100, "2026-03-01 10:00:00", true}},
        "reader");
  const std::vector<Want> nobody = {{locked, 0, none, false},
                                    {bought, 0, none, false},
                                    {free2, 0, none, false},
                                    {free1, 0, none, false}};
  check(AppList(own_book_, {}, "&isDesc=true"), nobody, "guest");
  // An administrator's id is no reader's id: rows of a reader whose id equals it do not count.
  const auto admin_id = Scalar("SELECT id FROM admins WHERE username = 'root'");
  for (const char* table : {"user_read_records", "user_chapter_purchases"}) {
    Exec(std::string("UPDATE ") + table + " SET user_id = ? WHERE user_id = ?",
         {admin_id, someone});
  }
  check(AppList(own_book_, Bearer(admin_), "&isDesc=true"), nobody, "admin");

  // Paging on the reader's list; the row carries no text and no book id.
  auto page = Client().Get(
      "/chapter/app/list?bookId=" + std::to_string(own_book_) + "&isDesc=1&page=2&size=3",
      Bearer(reader_));
  const auto json = nlohmann::ordered_json::parse(page.body);
  ASSERT_EQ(json["data"]["list"].size(), 1U) << page.body;
  EXPECT_EQ(json["data"]["total"], 4);
  EXPECT_EQ(KeysInOrder(json["data"]), (std::vector<std::string>{"total", "list"}));
  EXPECT_EQ(
      KeysInOrder(json["data"]["list"][0]),
      (std::vector<std::string>{"id", "title", "wordCount", "sort", "isLocked", "requiredScore",
                                "updatedAt", "readProgress", "readAt", "isPurchased"}));
  EXPECT_EQ(json["data"]["list"][0]["updatedAt"], "2026-03-07 18:05:09");
  EXPECT_EQ(json["data"]["list"][0]["id"], free1);
}

// The state goes by reader and chapter: a chapter moved to another book after it was read and
// bought stays read and bought there.
TEST_F(ChapterTest, ReaderStateFollowsAMovedChapter) {
  const auto moved = MakeChapter(other_book_, "Moved", 1, 1, 30);
  ReadRecord(reader_id_, other_book_, moved, 50, "2026-03-04 09:00:00");
  Bought(reader_id_, other_book_, moved);
  auto res = Client().Put("/chapter",
                          {{"id", moved},
                           {"bookId", own_book_},
                           {"title", "Moved"},
                           {"content", "c"},
                           {"isLocked", 1},
                           {"requiredScore", 30}},
                          Bearer(admin_));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  auto list = AppList(own_book_, Bearer(reader_));
  ASSERT_EQ(list["data"]["list"].size(), 1U) << list.dump();
  EXPECT_EQ(list["data"]["list"][0]["readProgress"], 100);
  EXPECT_EQ(list["data"]["list"][0]["isPurchased"], true);
  EXPECT_EQ(Detail(moved, Bearer(reader_))["code"], 0);
}

TEST_F(ChapterTest, ReaderListEdgeCases) {
  // No chapters: total 0, list null.
  auto empty = AppList(own_book_, Bearer(reader_));
  EXPECT_EQ(empty["code"], 0);
  EXPECT_EQ(empty["data"]["total"], 0);
  EXPECT_TRUE(empty["data"]["list"].is_null());
  // A book id of 0 passes the declared rule and is refused by the service; none is code 51.
  auto zero = AppList(0, {});
  EXPECT_EQ(zero["code"], 2);
  EXPECT_EQ(zero["message"], "Book ID cannot be empty");
  EXPECT_EQ(Client().Get("/chapter/app/list").json["code"], 51);
  // Soft-deleted chapters are not listed.
  const auto chapter = MakeChapter(own_book_, "Hidden", 1);
  Exec("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {chapter});
  EXPECT_EQ(AppList(own_book_, {})["data"]["total"], 0);
}

// A failed read-record or purchase look-up fails the list (no half-filled state is answered).
TEST_F(ChapterTest, ReaderListFailsWhenAStateLookupFails) {
  MakeChapter(own_book_, "One", 1, 1, 30);
  struct Case {
    std::string table;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"user_read_records", "Read record query failed"},
      {"user_chapter_purchases", "Purchase record query failed"},
  };
  for (const auto& c : cases) {
    Exec("RENAME TABLE " + c.table + " TO chapter_test_away");
    auto reader = AppList(own_book_, Bearer(reader_));
    auto guest = AppList(own_book_, {});
    Exec("RENAME TABLE chapter_test_away TO " + c.table);
    EXPECT_EQ(reader["code"], 2) << c.table << ": " << reader.dump();
    EXPECT_EQ(reader["message"], c.message) << c.table;
    EXPECT_TRUE(reader["data"].is_null()) << c.table;
    // A guest's list reads neither table.
    EXPECT_EQ(guest["code"], 0) << c.table << ": " << guest.dump();
  }
  EXPECT_EQ(AppList(own_book_, Bearer(reader_))["code"], 0);
}

// A locked chapter's text goes only to a reader with a purchase row; a free one to everyone.
TEST_F(ChapterTest, LockedDetailOnlyForTheBuyer) {
  const auto free = MakeChapter(own_book_, "Open", 1);
  const auto locked = MakeChapter(own_book_, "Shut", 2, 1, 30);

  auto open = Client().Get("/chapter/app/detail?id=" + std::to_string(free));
  ASSERT_EQ(open.json["code"], 0) << open.body;
  const auto data = nlohmann::ordered_json::parse(open.body)["data"];
  EXPECT_EQ(KeysInOrder(data),
            (std::vector<std::string>{"id", "bookId", "title", "content", "wordCount", "sort",
                                      "isLocked", "requiredScore", "updatedAt"}));
  EXPECT_EQ(data["content"], "text of Open");
  EXPECT_EQ(data["bookId"], own_book_);
  EXPECT_EQ(data["updatedAt"], "2026-03-07 18:05:09");
  Exec("UPDATE chapters SET updated_at = NULL WHERE id = ?", {free});
  EXPECT_EQ(Detail(free)["data"]["updatedAt"], "");

  struct Case {
    std::string who;
    test_support::HeaderList auth;
  };
  const std::vector<Case> refused = {
      {"guest", {}}, {"reader", Bearer(reader_)}, {"admin", Bearer(admin_)}};
  for (const auto& c : refused) {
    auto res = Detail(locked, c.auth);
    EXPECT_EQ(res["code"], 2) << c.who << ": " << res.dump();
    EXPECT_EQ(res["message"], "Chapter is locked, requires points to unlock") << c.who;
    EXPECT_TRUE(res["data"].is_null()) << c.who;
  }
  Bought(reader_id_, own_book_, locked);
  auto after = Detail(locked, Bearer(reader_));
  ASSERT_EQ(after["code"], 0) << after.dump();
  EXPECT_EQ(after["data"]["content"], "text of Shut");
  EXPECT_EQ(Detail(locked)["code"], 2);  // still not for a guest

  // Unknown, deleted and 0 ids.
  EXPECT_EQ(Detail(987654321)["code"], 1003);
  Exec("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {free});
  EXPECT_EQ(Detail(free)["message"], "Chapter not found");
  auto zero = Detail(0);
  EXPECT_EQ(zero["code"], 2);
  EXPECT_EQ(zero["message"], "Chapter ID cannot be empty");
}

// Which chapters a caller may touch: an author only the chapters of their own books (a book that
// does not exist counts as another's), for an edit both the chapter's book and the book it moves
// to; an administrator every chapter, also of unknown books. Every refusal is code 7 with the
// plain Denied text and writes nothing.
TEST_F(ChapterTest, AuthorsActOnChaptersOfTheirOwnBooksOnly) {
  enum class Whose { kOwn, kOther, kMissing };
  struct Case {
    std::string name;
    bool admin;
    std::string method;
    Whose chapter;  // the chapter addressed (its book; kMissing: no such chapter)
    Whose book;     // the bookId sent (Create, Update, List)
    int code;
  };
  const std::vector<Case> cases = {
      {"author creates in own book", false, "POST", Whose::kOwn, Whose::kOwn, 0},
      {"author creates in other's book", false, "POST", Whose::kOwn, Whose::kOther, 7},
      {"author creates in missing book", false, "POST", Whose::kOwn, Whose::kMissing, 7},
      {"author edits own", false, "PUT", Whose::kOwn, Whose::kOwn, 0},
      {"author edits other's", false, "PUT", Whose::kOther, Whose::kOther, 7},
      {"author takes other's into own book", false, "PUT", Whose::kOther, Whose::kOwn, 7},
      {"author moves own to other's book", false, "PUT", Whose::kOwn, Whose::kOther, 7},
      {"author moves own to missing book", false, "PUT", Whose::kOwn, Whose::kMissing, 7},
      {"author edits missing chapter", false, "PUT", Whose::kMissing, Whose::kOwn, 7},
      {"author deletes other's", false, "DELETE", Whose::kOther, Whose::kOwn, 7},
      {"author deletes missing", false, "DELETE", Whose::kMissing, Whose::kOwn, 7},
      {"author deletes own", false, "DELETE", Whose::kOwn, Whose::kOwn, 0},
      {"author lists own book", false, "GET", Whose::kOwn, Whose::kOwn, 0},
      {"author lists other's book", false, "GET", Whose::kOwn, Whose::kOther, 7},
      {"author lists missing book", false, "GET", Whose::kOwn, Whose::kMissing, 7},
      {"admin creates in other's book", true, "POST", Whose::kOwn, Whose::kOther, 0},
      {"admin creates in missing book", true, "POST", Whose::kOwn, Whose::kMissing, 1003},
      {"admin edits any", true, "PUT", Whose::kOther, Whose::kOwn, 0},
      {"admin moves to missing book", true, "PUT", Whose::kOther, Whose::kMissing, 1003},
      {"admin edits missing chapter", true, "PUT", Whose::kMissing, Whose::kOwn, 1003},
      {"admin deletes any", true, "DELETE", Whose::kOther, Whose::kOwn, 0},
      {"admin deletes missing", true, "DELETE", Whose::kMissing, Whose::kOwn, 1003},
      {"admin lists other's book", true, "GET", Whose::kOwn, Whose::kOther, 0},
      {"admin lists missing book", true, "GET", Whose::kOwn, Whose::kMissing, 0},
  };
  constexpr std::int64_t kMissing = 987654321;
  const auto mine = MakeChapter(own_book_, "Mine", 1);
  const auto theirs = MakeChapter(other_book_, "Theirs", 1);
  for (const auto& c : cases) {
    auto pick = [&](Whose w, std::int64_t own, std::int64_t other) {
      return w == Whose::kOwn ? own : w == Whose::kOther ? other : kMissing;
    };
    const nlohmann::json body = {{"id", pick(c.chapter, mine, theirs)},
                                 {"bookId", pick(c.book, own_book_, other_book_)},
                                 {"title", "Written"},
                                 {"content", "changed"},
                                 {"isLocked", 1}};
    const std::string before = ChapterSnapshot();
    const auto auth = Bearer(c.admin ? admin_ : owner_.token);
    auto res = c.method == "GET" ? Client().Get("/chapter?bookId=" + body["bookId"].dump(), auth)
                                 : Client().Json(c.method, "/chapter", body, auth);
    EXPECT_EQ(res.json["code"], c.code) << c.name << ": " << res.body;
    if (c.code == 7) {
      EXPECT_EQ(res.json["message"], "No permission to perform this operation") << c.name;
      EXPECT_EQ(ChapterSnapshot(), before) << c.name;
    }
    if (c.code == 1003 && c.book == Whose::kMissing) {
      EXPECT_EQ(res.json["message"], "Book not found") << c.name;
      EXPECT_EQ(ChapterSnapshot(), before) << c.name;
    }
    if (c.method == "GET" && c.code == 0 && c.book != Whose::kMissing) {
      EXPECT_EQ(res.json["data"]["total"], 1) << c.name;
      EXPECT_EQ(res.json["data"]["list"][0]["bookId"], pick(c.book, own_book_, other_book_))
          << c.name;
    }
    // Back to the two chapters as they were.
    Exec("DELETE FROM chapters WHERE book_id IN (?, ?, ?) AND id NOT IN (?, ?)",
         {own_book_, other_book_, kMissing, mine, theirs});
    Exec(
        "UPDATE chapters SET book_id = ?, title = 'Mine', content = 'text of Mine', is_locked = 0, "
        "deleted_at = NULL WHERE id = ?",
        {own_book_, mine});
    Exec(
        "UPDATE chapters SET book_id = ?, title = 'Theirs', content = 'text of Theirs', "
        "is_locked = 0, deleted_at = NULL WHERE id = ?",
        {other_book_, theirs});
    CountersWritten();
  }

  // Without a book id an author lists the chapters of their own books only; an administrator
  // lists every book's.
  const auto second_book = MakeBook(owner_.author_id, "Chap own second " + Unique());
  const auto second = MakeChapter(second_book, "Second", 1);
  auto own_list = Client().Get("/chapter?size=0", Bearer(owner_.token));
  ASSERT_EQ(own_list.json["code"], 0) << own_list.body;
  std::vector<std::int64_t> ids;
  for (const auto& row : own_list.json["data"]["list"]) ids.push_back(row["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{mine, second}));  // created in this order
  EXPECT_EQ(own_list.json["data"]["total"], 2);
  auto all = Client().Get("/chapter?title=Theirs", Bearer(admin_));
  EXPECT_GE(all.json["data"]["total"], 1);
  // A soft-deleted book of the author no longer counts as theirs.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {second_book});
  EXPECT_EQ(Client().Get("/chapter", Bearer(owner_.token)).json["data"]["total"], 1);
  auto denied =
      Client().Post("/chapter", {{"bookId", second_book}, {"title", "t"}, {"content", "c"}},
                    Bearer(owner_.token));
  EXPECT_EQ(denied.json["code"], 7);
  // A reader is kept out by the route policy; an author whose author row is gone by the service.
  EXPECT_EQ(Client().Get("/chapter", Bearer(reader_)).json["code"], 7);
  Exec("UPDATE authors SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {owner_.author_id});
  auto orphan = Client().Json("DELETE", "/chapter", {{"id", mine}}, Bearer(owner_.token));
  EXPECT_EQ(orphan.json["code"], 7) << orphan.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM chapters WHERE id = ? AND deleted_at IS NULL", {mine}), 1);
}

}  // namespace
}  // namespace api_test
