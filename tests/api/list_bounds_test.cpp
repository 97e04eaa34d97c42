// Bounds of list answers: the rows of one page (`server.maxPageRows`, and `chapter.maxListRows`
// for the reader's chapter list of one book) whatever `size` asks for, with `total` still
// counting every match, and the length of filter texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

constexpr int kPageRows = 3;     // server.maxPageRows of the bounded server
constexpr int kChapterRows = 5;  // chapter.maxListRows of the bounded server

class ListBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearCatalogue(); }
};

// Four rows of every paged list (one more than a page holds), eight chapters of one book (more
// than its list holds), then each list asked for every row in the ways a client can.
TEST_F(ListBoundsTest, PagesHoldAtMostTheConfiguredRowsAndTotalCountsEveryMatch) {
  auto app =
      StartApp("server:\n  maxPageRows: " + std::to_string(kPageRows) +
               "\nchapter:\n  maxListRows: " + std::to_string(kChapterRows) + "\n" + TestLimits());
  ASSERT_TRUE(app);
  const test_support::HttpClient client(app->port());
  const std::string admin = AdminToken();
  const auto reader = RegisterReader("bounded-reader@example.com");
  const std::string reader_token = ReaderToken("bounded-reader@example.com");

  std::vector<std::int64_t> books;
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    books.push_back(MakeBook(1, "Bounded " + n));
    Exec(
        "INSERT INTO categories (name, channel, created_at, updated_at) VALUES (?, 1, "
        "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {"Bounded category " + n + " " + std::to_string(reader)});
    Exec(
        "INSERT INTO authors (user_id, pen_name, status, created_at, updated_at) VALUES (?, ?, 1, "
        "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {std::int64_t{900000 + i}, "Bounded pen " + n});
    Exec("INSERT INTO feedbacks (user_id, content, status) VALUES (?, 'bounded', 1)", {reader});
    Exec(
        "INSERT INTO tasks (task_type, title, reward_points, status, created_at, updated_at) "
        "VALUES (1, ?, 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {"Bounded task " + n});
    Exec(
        "INSERT INTO sign_in_reward_rules (rule_name, cycle_days, status, created_at, updated_at) "
        "VALUES (?, 7, 2, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {"Bounded rule " + n + " " + std::to_string(reader)});
    Exec(
        "INSERT INTO book_recommendations (book_id, type, sort_order, status, created_at, "
        "updated_at) VALUES (?, 1, ?, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {books.back(), std::int64_t{i}});
    Exec("INSERT INTO bookshelves (user_id, book_id, read_status) VALUES (?, ?, 1)",
         {reader, books.back()});
    Exec(
        "INSERT INTO user_read_history (user_id, book_id, chapter_id, read_at) VALUES (?, ?, 1, "
        "UTC_TIMESTAMP())",
        {reader, books.back()});
  }
  for (int i = 1; i <= 8; ++i) {
    Exec(
        "INSERT INTO chapters (book_id, title, content, sort, created_at, updated_at) VALUES "
        "(?, ?, 'text', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {books.front(), "Bounded chapter " + std::to_string(i), std::int64_t{i}});
  }
  const std::int64_t categories =
      Scalar("SELECT COUNT(*) FROM categories WHERE deleted_at IS NULL");
  const std::int64_t rules =
      Scalar("SELECT COUNT(*) FROM sign_in_reward_rules WHERE deleted_at IS NULL");
  const std::string book = std::to_string(books.front());
  const std::string user = std::to_string(reader);

  struct Case {
    std::string path;
    const std::string* token;  // null: a guest
    std::size_t rows;
    std::int64_t total;
  };
  const std::vector<Case> cases = {
      {"/category?size=0", nullptr, kPageRows, categories},
      {"/category?size=1000000", nullptr, kPageRows, categories},
      {"/category?size=2", nullptr, 2, categories},
      {"/book/app/list?title=Bounded&size=0", nullptr, kPageRows, 4},
      {"/book/app/list?title=Bounded&size=1000000", nullptr, kPageRows, 4},
      // A page beyond the first holds the rows after the capped pages before it.
      {"/book/app/list?title=Bounded&page=2&size=0", nullptr, 1, 4},
      {"/book?title=Bounded&size=0", &admin, kPageRows, 4},
      {"/book?title=Bounded&size=1000000", &admin, kPageRows, 4},
      {"/book/app/my-books?type=1&size=0", &reader_token, kPageRows, 4},
      {"/book/app/my-books?type=3&size=1000000", &reader_token, kPageRows, 4},
      {"/author?penName=Bounded&size=0", &admin, kPageRows, 4},
      {"/feedback?userId=" + user + "&size=0", &admin, kPageRows, 4},
      {"/task?title=Bounded&size=1000000", &admin, kPageRows, 4},
      {"/activity?size=0", &admin, kPageRows, rules},
      {"/recommend?size=0", &admin, kPageRows, 4},
      {"/recommend/app/list?size=1000000", nullptr, kPageRows, 4},
      // The back-office chapter list carries the text of each chapter: the general bound.
      {"/chapter?bookId=" + book + "&size=0", &admin, kPageRows, 8},
      {"/chapter?bookId=" + book + "&size=1000000", &admin, kPageRows, 8},
      // The reader's chapter list of one book has a bound of its own.
      {"/chapter/app/list?bookId=" + book + "&size=0", nullptr, kChapterRows, 8},
      {"/chapter/app/list?bookId=" + book + "&size=1000000", &reader_token, kChapterRows, 8},
      {"/chapter/app/list?bookId=" + book + "&size=4", nullptr, 4, 8},
      {"/chapter/app/list?bookId=" + book + "&page=2&size=0", nullptr, 3, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = c.token ? client.Get(c.path, Bearer(*c.token)) : client.Get(c.path);
    ASSERT_EQ(res.json["code"], 0) << res.body;
    EXPECT_EQ(res.json["data"]["total"], c.total);
    ASSERT_TRUE(res.json["data"]["list"].is_array()) << res.body;
    EXPECT_EQ(res.json["data"]["list"].size(), c.rows);
  }
}

// A filter text of more than 100 characters is refused as an invalid field (code 51) on every
// list that filters by text; 100 characters (of three bytes each here) are searched.
TEST_F(ListBoundsTest, FilterTextsOfMoreThan100CharactersAreRefused) {
  const std::string admin = AdminToken();
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "%E4%B9%A6";  // 书
  const std::string long_text(101, 'a');
  const std::vector<std::pair<std::string, const std::string*>> lists = {
      {"/book/app/list?title=", nullptr}, {"/book?title=", &admin}, {"/chapter?title=", &admin},
      {"/author?penName=", &admin},       {"/task?title=", &admin}, {"/activity?ruleName=", &admin},
  };
  for (const auto& [list, token] : lists) {
    SCOPED_TRACE(list);
    auto get = [&, token = token](const std::string& path) {
      return token ? Client().Get(path, Bearer(*token)) : Client().Get(path);
    };
    auto refused = get(list + long_text);
    EXPECT_EQ(refused.json["code"], 51) << refused.body;
    EXPECT_TRUE(refused.json["data"].is_null());
    auto searched = get(list + hundred);
    EXPECT_EQ(searched.json["code"], 0) << searched.body;
  }
}

}  // namespace
}  // namespace api_test
