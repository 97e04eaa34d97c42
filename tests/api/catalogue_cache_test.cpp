// The catalogue cache: the lists' totals and first pages kept by each server are exact. After
// every write route's answer, the next answer of another server (its own loops, its own kept
// values) is the database's, as a server without the cache answers it; with Redis not
// answering, lists still answer, read from the database; the kept values stay within
// cache.maxBytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/api/catalogue_fixtures.h"
#include "tests/support/redis_pause.h"

namespace api_test {
namespace {

// A figure of a server's /metrics, or -1.
double Metric(const test_support::HttpClient& client, const std::string& name) {
  const auto res = client.Get("/metrics");
  std::size_t at = 0;
  while ((at = res.body.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || res.body[at - 1] == '\n') return std::stod(res.body.substr(at + name.size()));
    at += name.size();
  }
  return -1;
}

class CatalogueCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A second server with a cache of its own, and a third without one: the database's answer.
    other_ = StartApp(TestLimits()).release();
    plain_ = StartApp(TestLimits() + "cache:\n  maxBytes: 0\n").release();
  }
  static void TearDownTestSuite() {
    for (cmd::App* app : {other_, plain_}) {
      if (app != nullptr) app->Stop();
      delete app;
    }
    other_ = plain_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(other_, nullptr);
    ASSERT_NE(plain_, nullptr);
    ClearCatalogue();
    Exec("DELETE FROM categories WHERE name LIKE 'cache-%'");
    Exec(
        "INSERT INTO categories (name, channel, created_at, updated_at) "
        "VALUES ('cache-one', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()), "
        "('cache-two', 2, UTC_TIMESTAMP(), UTC_TIMESTAMP())");
    category_ = Scalar("SELECT id FROM categories WHERE name = 'cache-one'");
    second_category_ = Scalar("SELECT id FROM categories WHERE name = 'cache-two'");
    author_ = AuthorAccount("cache-author@example.com");
    other_author_ = AuthorAccount("cache-other@example.com");
    for (int i = 0; i < 3; ++i) {
      books_.push_back(MakeBook(author_.author_id, "cache-book-" + std::to_string(i), category_));
    }
    books_.push_back(MakeBook(other_author_.author_id, "cache-theirs", second_category_));
    const std::int64_t applicant = RegisterReader("cache-applicant@example.com");
    if (AuthorIdOf(applicant) == 0) MakeAuthor(applicant, 2);
    Exec(
        "INSERT INTO categories (name, channel, created_at, updated_at) "
        "VALUES ('cache-unused', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())");
    // Apart in time, newest last, so that "newest first" has one order (a book made by a case
    // is newer still).
    for (std::size_t i = 0; i < books_.size(); ++i) {
      Exec("UPDATE books SET created_at = UTC_TIMESTAMP() - INTERVAL ? MINUTE WHERE id = ?",
           {static_cast<std::int64_t>(books_.size() - i), books_[i]});
    }
    for (std::int64_t book : books_) {
      for (int sort = 1; sort <= 3; ++sort) {
        Exec(
            "INSERT INTO chapters (book_id, title, content, sort, created_at, updated_at) "
            "VALUES (?, ?, 'text', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
            {book, "chapter-" + std::to_string(sort), std::int64_t{sort}});
      }
    }
    CountersWritten();
  }

  // The lists every write is checked against: the reader's (as a guest) by several filters,
  // the chapters of two books, and the back office's (administrator and author).
  std::vector<std::pair<std::string, std::string>> Lists() const {
    const std::string b0 = std::to_string(books_[0]);
    const std::string b1 = std::to_string(books_[1]);
    const std::string c = std::to_string(category_);
    // Lists of one order: the database's own order of rows that tie is not the same every time.
    const std::string kById = "&sort=id%20asc";
    return {
        {"/book/app/list?page=1&size=20" + kById, ""},
        {"/book/app/list?page=1&size=2&isLatest=1", ""},
        {"/book/app/list?page=2&size=2&isLatest=1", ""},
        {"/book/app/list?page=1&size=20&categoryId=" + c + kById, ""},
        {"/book/app/list?page=1&size=20&isFeatured=1" + kById, ""},
        {"/book/app/list?page=1&size=20&isHot=1" + kById, ""},
        {"/book/app/list?page=1&size=20&isRecommended=1" + kById, ""},
        {"/book/app/list?page=1&size=20&authorId=" + std::to_string(author_.author_id) + kById, ""},
        {"/chapter/app/list?bookId=" + b0 + "&page=1&size=20", ""},
        {"/chapter/app/list?bookId=" + b1 + "&page=1&size=2", ""},
        {"/book?page=1&size=20" + kById, admin_},
        {"/book?page=1&size=20&categoryId=" + c + kById, admin_},
        {"/chapter?page=1&size=20", admin_},
        {"/chapter?page=1&size=20&bookId=" + b0, admin_},
        {"/author?page=1&size=20", admin_},
        {"/chapter?page=1&size=20", author_.token}};
  }

  // The whole answer of a list.
  static nlohmann::json Answer(const cmd::App& app, const std::string& path,
                               const std::string& token) {
    return test_support::HttpClient(app.port())
        .Get(path, token.empty() ? test_support::HeaderList{} : Bearer(token))
        .json;
  }
  static nlohmann::json Data(const cmd::App& app, const std::string& path,
                             const std::string& token) {
    auto answer = Answer(app, path, token);
    EXPECT_EQ(answer["code"], 0) << path << ": " << answer.dump();
    return answer["data"];
  }

  std::string admin_ = AdminToken();
  SignedInAuthor author_;
  SignedInAuthor other_author_;
  std::int64_t category_ = 0;
  std::int64_t second_category_ = 0;
  std::vector<std::int64_t> books_;
  static cmd::App* other_;
  static cmd::App* plain_;
};

cmd::App* CatalogueCacheTest::other_ = nullptr;
cmd::App* CatalogueCacheTest::plain_ = nullptr;

TEST_F(CatalogueCacheTest, EveryWriteRouteShowsInTheNextAnswerOfAnotherServer) {
  auto admin = [this] { return Bearer(admin_); };
  auto book = [this](std::size_t i) { return books_.at(i); };
  auto chapter_of = [](std::int64_t book_id) {
    return Scalar("SELECT MIN(id) FROM chapters WHERE book_id = ? AND deleted_at IS NULL",
                  {book_id});
  };
  auto edit_book = [&](std::int64_t id, const std::string& title, std::int64_t category) {
    return Client()
        .Put("/book",
             {{"id", id},
              {"authorId", author_.author_id},
              {"categoryId", category},
              {"title", title}},
             admin())
        .json["code"];
  };
  auto edit_chapter = [&](std::int64_t id, std::int64_t book_id, const std::string& title, int sort,
                          int locked) {
    return Client()
        .Put("/chapter",
             {{"id", id},
              {"bookId", book_id},
              {"title", title},
              {"content", "new text"},
              {"sort", sort},
              {"isLocked", locked},
              {"requiredScore", locked * 10}},
             admin())
        .json["code"];
  };
  struct Write {
    const char* name;
    std::function<nlohmann::json()> write;  // through the main server: its answer's code
    bool shows = true;                      // some list answers otherwise after it
  };
  const std::vector<Write> writes = {
      {"book created",
       [&] {
         return Client()
             .Post("/book",
                   {{"authorId", author_.author_id},
                    {"categoryId", category_},
                    {"title", "cache-new"},
                    {"isRecommended", 1}},
                   admin())
             .json["code"];
       }},
      {"book retitled", [&] { return edit_book(book(0), "cache-renamed", category_); }},
      {"book moved to another category",
       [&] { return edit_book(book(1), "cache-book-1", second_category_); }},
      {"book featured",
       [&] {
         return Client()
             .Post("/book/set-featured", {{"id", book(2)}, {"isFeatured", 1}}, admin())
             .json["code"];
       }},
      {"book recommended",
       [&] {
         return Client()
             .Post("/book/set-recommended", {{"id", book(2)}, {"isRecommended", 1}}, admin())
             .json["code"];
       }},
      {"book hot",
       [&] {
         return Client()
             .Post("/book/set-hot", {{"id", book(0)}, {"isHot", 1}}, admin())
             .json["code"];
       }},
      {"book rated",
       [&] {
         const std::string reader = ReaderToken("cache-reader@example.com");
         return Client()
             .Post("/book/app/rate", {{"bookId", book(0)}, {"rating", 4}}, Bearer(reader))
             .json["code"];
       }},
      {"a reader's first progress report of a book (one reader more)",
       [&] {
         const std::string reader = ReaderToken("cache-reader@example.com");
         return Client()
             .Post("/chapter/app/progress",
                   {{"bookId", book(0)},
                    {"chapters", {{{"chapterId", chapter_of(book(0))}, {"progress", 30}}}}},
                   Bearer(reader))
             .json["code"];
       }},
      {"chapter created",
       [&] {
         return Client()
             .Post("/chapter",
                   {{"bookId", book(0)}, {"title", "chapter-new"}, {"content", "x"}, {"sort", 9}},
                   admin())
             .json["code"];
       }},
      {"chapter edited",
       [&] { return edit_chapter(chapter_of(book(0)), book(0), "chapter-renamed", 7, 1); }},
      {"chapter moved to another book",
       [&] { return edit_chapter(chapter_of(book(0)), book(1), "chapter-moved", 1, 0); }},
      {"chapter deleted",
       [&] {
         return Client()
             .Json("DELETE", "/chapter", {{"id", chapter_of(book(1))}}, admin())
             .json["code"];
       }},
      {"author renamed",
       [&] {
         return Client()
             .Put("/author", {{"id", author_.author_id}, {"penName", "cache-pen"}, {"status", 1}},
                  admin())
             .json["code"];
       }},
      {"category renamed",
       [&] {
         return Client()
             .Put("/category", {{"id", category_}, {"name", "cache-three"}, {"channel", 2}},
                  admin())
             .json["code"];
       }},
      {"book deleted (its chapters with it)",
       [&] {
         return Client().Json("DELETE", "/book", {{"id", book(1)}}, admin()).json["code"];
       }},
      {"author application approved",
       [&] {
         const std::int64_t applicant = Scalar(
             "SELECT a.id FROM authors a JOIN users u ON u.id = a.user_id "
             "WHERE u.email = 'cache-applicant@example.com' AND a.deleted_at IS NULL");
         return Client()
             .Post("/author/review", {{"authorId", applicant}, {"status", 1}}, admin())
             .json["code"];
       }},
      {"unused category deleted (no list shows it)",
       [&] {
         const std::int64_t unused =
             Scalar("SELECT id FROM categories WHERE name = 'cache-unused'");
         return Client().Json("DELETE", "/category", {{"id", unused}}, admin()).json["code"];
       },
       false},
      {"author deleted (their books and chapters with them)",
       [&] {
         return Client()
             .Json("DELETE", "/author", {{"id", other_author_.author_id}}, admin())
             .json["code"];
       }},
      {"author's account deleted",
       [&] {
         return Client()
             .Post("/user/delete", {{"password", kPassword}},
                   Bearer(ReaderToken("cache-author@example.com")))
             .json["code"];
       }},
  };
  RegisterReader("cache-reader@example.com");
  const auto lists = Lists();
  for (const auto& [name, write, shows] : writes) {
    SCOPED_TRACE(name);
    std::vector<nlohmann::json> before;
    for (const auto& [path, token] : lists) {
      // Twice: the second answer is a kept one wherever the first was read.
      (void)Data(*other_, path, token);
      before.push_back(Data(*other_, path, token));
      EXPECT_EQ(before.back(), Data(*plain_, path, token)) << "before the write: " << path;
    }
    ASSERT_EQ(write(), 0);
    bool changed = false;
    std::string which;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const auto& [path, token] = lists[i];
      // Whole answers: the account deletion ends the author's token on both.
      const nlohmann::json cached = Answer(*other_, path, token);
      const nlohmann::json truth = Answer(*plain_, path, token);
      EXPECT_EQ(cached, truth) << path;
      if (truth["data"] != before[i]) {
        changed = true;
        which += " " + path + ": " + before[i].dump() + " -> " + truth["data"].dump();
      }
    }
    EXPECT_EQ(changed, shows) << "lists that show the write:" << which;
  }
  // The cached server did keep values (the comparison was not between two uncached servers).
  EXPECT_GT(Metric(test_support::HttpClient(other_->port()), "brimlet_catalogue_cache_found_total"),
            0);
  EXPECT_EQ(Metric(test_support::HttpClient(plain_->port()), "brimlet_catalogue_cache_found_total"),
            0);
}

TEST_F(CatalogueCacheTest, WithRedisNotAnsweringListsReadTheDatabase) {
  const std::string path = "/book/app/list?page=1&size=20";
  const std::string chapters = "/chapter/app/list?bookId=" + std::to_string(books_[0]);
  ASSERT_EQ(Data(*other_, path, "")["total"], 4);
  ASSERT_EQ(Data(*other_, path, "")["total"], 4);
  ASSERT_EQ(Data(*other_, chapters, "")["total"], 3);
  test_support::RedisPause pause;
  ASSERT_TRUE(pause.paused()) << "the test Redis was not found (STACK_DIR)";
  // Rows written behind the server while no generation can move: only the database has them.
  auto added = State().database->Execute(
      "INSERT INTO books (author_id, category_id, title, created_at, updated_at) "
      "VALUES (?, ?, 'cache-behind', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {author_.author_id, category_});
  ASSERT_TRUE(added.has_value());
  ASSERT_TRUE(State()
                  .database
                  ->Execute("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE book_id = ? "
                            "ORDER BY id LIMIT 1",
                            {books_[0]})
                  .has_value());
  const nlohmann::json books = Data(*other_, path, "");
  EXPECT_EQ(books["total"], 5);
  ASSERT_TRUE(books["list"].is_array());
  EXPECT_EQ(books["list"].size(), 5U);
  EXPECT_EQ(Data(*other_, chapters, "")["total"], 2);
  pause.Resume();
  CatalogueWritten();
  EXPECT_EQ(Data(*other_, path, "")["total"], 5);
}

TEST(CatalogueCacheBound, KeptValuesStayWithinMaxBytes) {
  ClearCatalogue();
  auto author = AuthorAccount("cache-bound@example.com");
  // Books with long descriptions, so that a few first pages fill the bound.
  const std::string description(300, 'd');
  for (int i = 0; i < 60; ++i) {
    Exec(
        "INSERT INTO books (author_id, category_id, title, description, created_at, updated_at) "
        "VALUES (?, 1, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {author.author_id, "bound-" + std::to_string(i), description});
  }
  constexpr int kMaxBytes = 1024 * 1024;
  // The test servers run 4 event loops: each keeps a quarter.
  constexpr int kLoops = 4;
  auto small = StartApp(TestLimits() + "cache:\n  maxBytes: " + std::to_string(kMaxBytes) +
                        "\n  firstPages: 1000\n");
  ASSERT_NE(small, nullptr);
  const test_support::HttpClient client(small->port());
  // Pages of several sizes and orders: far more distinct first pages than the bound holds.
  std::int64_t answered = 0;
  for (int size = 1; size <= 20; ++size) {
    for (int page = 1; page <= 60 / size; ++page) {
      for (const char* order : {"", "&isLatest=1"}) {
        auto res = client.Get("/book/app/list?size=" + std::to_string(size) +
                              "&page=" + std::to_string(page) + order);
        ASSERT_EQ(res.json["code"], 0);
        ASSERT_EQ(res.json["data"]["total"], 60);
        ++answered;
        const double bytes = Metric(client, "brimlet_catalogue_cache_bytes");
        ASSERT_GE(bytes, 0);
        ASSERT_LE(bytes, kMaxBytes) << "after " << answered << " lists";
      }
    }
  }
  const double bytes = Metric(client, "brimlet_catalogue_cache_bytes");
  const double values = Metric(client, "brimlet_catalogue_cache_values");
  EXPECT_EQ(Metric(client, "brimlet_catalogue_cache_max_bytes"), kMaxBytes);
  // At least one loop's share filled, and values went: the maps hold fewer pages than were read.
  EXPECT_GT(bytes, kMaxBytes / kLoops / 2);
  EXPECT_LT(values, static_cast<double>(answered));
  // What is still kept is still served from memory.
  const double found = Metric(client, "brimlet_catalogue_cache_found_total");
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(client.Get("/book/app/list?size=20&page=3&isLatest=1").json["code"], 0);
  }
  EXPECT_GT(Metric(client, "brimlet_catalogue_cache_found_total"), found);
  small->Stop();
}

}  // namespace
}  // namespace api_test
