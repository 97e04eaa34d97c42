// The catalogue cache: the lists' totals and first pages kept by each server are exact. After
// every write route's answer, the next answer of another server (its own loops, its own kept
// values) is the database's, as a server without the cache answers it; with Redis not
// answering, lists still answer, read from the database; the kept values stay within
// cache.maxBytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>

#include "internal/cmd/controllers.h"
#include "internal/cmd/routes.h"
#include "internal/service/registry.h"
#include "tests/api/catalogue_fixtures.h"
#include "tests/support/mail_sink.h"
#include "tests/support/redis_pause.h"
#include "utility/jwt/jwt.h"
#include "utility/policy/enforcer.h"
#include "utility/policy/model.h"

namespace api_test {
namespace {

// A figure of a server's /metrics, or -1.
double Metric(const test_support::HttpClient& client, const std::string& name) {
  // Scans the metrics text for the name at the start of a line. The space after the name keeps a
  // longer name or one with labels from matching, and the check of the character before skips
  // mentions inside comment lines such as "# TYPE name counter". The -1 for an absent figure
  // matters to callers: a comparison with 0 fails if the figure is not published at all.
  const auto res = client.Get("/metrics");
  std::size_t at = 0;
  while ((at = res.body.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || res.body[at - 1] == '\n') return std::stod(res.body.substr(at + name.size()));
    // Steps past the rejected match; without it the next find would return the same place for
    // ever.
    at += name.size();
  }
  return -1;
}

// What the test Redis was asked since the last Reset: the keys looked up (its keyspace hits and
// misses) and the MGET commands.
class RedisLookups {
 public:
  // The host and port default to a local Redis on 26379 when the environment names none. The reset
  // at once means the counts start from this object and not from the server's start.
  RedisLookups()
      : context_(redisConnect(test_support::Env("REDIS_HOST", "127.0.0.1").c_str(),
                              std::stoi(test_support::Env("REDIS_PORT", "26379")))) {
    Reset();
  }
  ~RedisLookups() {
    if (context_ != nullptr) redisFree(context_);
  }
  // The object owns the raw hiredis context and frees it when destroyed, so a copy would free it
  // twice.
  RedisLookups(const RedisLookups&) = delete;
  RedisLookups& operator=(const RedisLookups&) = delete;

  // Zeroes the statistics of the whole Redis server, not of this connection. Requests by another
  // client in between are counted too, so a measured stretch must have no other traffic.
  void Reset() { Free(redisCommand(context_, "CONFIG RESETSTAT")); }
  std::int64_t Keys() {
    // Redis counts a hit or a miss for each key of an MGET, so one MGET of four keys adds 4 here
    // and 1 to MGets. Adding hits and misses makes the figure independent of whether the keys
    // exist.
    return Figure("stats", "keyspace_hits:") + Figure("stats", "keyspace_misses:");
  }
  // Redis lists a command here once it has been called since the reset. With no MGET the line is
  // absent and Figure's 0 is the right count.
  std::int64_t MGets() { return Figure("commandstats", "cmdstat_mget:calls="); }

 private:
  static void Free(void* reply) {
    // redisCommand returns null when the connection fails, so there may be no reply to free.
    if (reply != nullptr) freeReplyObject(reply);
  }
  // Fetches one section of INFO and reads the number right after the given name; stoll stops at
  // the first character that is no digit. From "cmdstat_mget:calls=10,usec=85" the name
  // "cmdstat_mget:calls=" gives 10. A failed command, a reply of another type and an absent name
  // all give 0. INFO looks up no key, so asking does not change Keys.
  std::int64_t Figure(const char* section, const std::string& name) {
    auto* reply = static_cast<redisReply*>(redisCommand(context_, "INFO %s", section));
    std::int64_t value = 0;
    if (reply != nullptr && reply->type == REDIS_REPLY_STRING) {
      const std::string text(reply->str, reply->len);
      if (const auto at = text.find(name); at != std::string::npos) {
        value = std::stoll(text.substr(at + name.size()));
      }
    }
    Free(reply);
    return value;
  }
  redisContext* context_;
};

// Three servers over one database: the main one, which Client() talks to and which takes the
// writes, other_ with kept values of its own, and plain_, which keeps none and so serves as the
// reference. The servers live for the whole suite, while SetUp makes the rows anew for each case.
class CatalogueCacheTest : public ::testing::Test {
 protected:
  // Runs once before the first case. The pointers are static and raw, so release() hands ownership
  // to the suite and TearDownTestSuite must delete them. What other_ keeps can outlive a case,
  // since the server is not restarted between cases.
  static void SetUpTestSuite() {
    // A second server with a cache of its own, and a third without one: the database's answer.
    other_ = StartApp(TestLimits()).release();
    plain_ = StartApp(TestLimits() + "cache:\n  maxBytes: 0\n").release();
  }
  static void TearDownTestSuite() {
    // Each server is stopped before it is deleted. A pointer is null if its server did not start,
    // in which case there is nothing to stop.
    for (cmd::App* app : {other_, plain_}) {
      if (app != nullptr) app->Stop();
      delete app;
    }
    other_ = plain_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the body of the case, so the cases may use both
    // servers without a check of their own.
    ASSERT_NE(other_, nullptr);
    ASSERT_NE(plain_, nullptr);
    ClearCatalogue();
    // Goes by prefix, not by the names inserted below, because cases make further ones:
    // "cache-one" is renamed to "cache-three" and "cache-created" is added. Rows left from an
    // earlier run would also make the lookups by name below ambiguous.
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
      // The cases rely on these positions: books_[0] to books_[2] belong to author_ in the first
      // category, books_[3] to the other author in the second. That makes four books in all, the
      // total the Redis case expects.
      books_.push_back(MakeBook(author_.author_id, "cache-book-" + std::to_string(i), category_));
    }
    books_.push_back(MakeBook(other_author_.author_id, "cache-theirs", second_category_));
    const std::int64_t applicant = RegisterReader("cache-applicant@example.com");
    // The application that the review case approves by setting status 1. The author row is made
    // only if the account has none yet.
    if (AuthorIdOf(applicant) == 0) MakeAuthor(applicant, 2);
    // No book is put in this one, so it is there for the case that deletes an unused category.
    Exec(
        "INSERT INTO categories (name, channel, created_at, updated_at) "
        "VALUES ('cache-unused', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())");
    // Apart in time, newest last, so that "newest first" has one order (a book made by a case
    // is newer still).
    for (std::size_t i = 0; i < books_.size(); ++i) {
      // With four books, books_[0] is dated 4 minutes back, books_[1] 3 and books_[3] 1. Equal
      // times would leave the order of the isLatest pages to the database, and two correct servers
      // could then differ.
      Exec("UPDATE books SET created_at = UTC_TIMESTAMP() - INTERVAL ? MINUTE WHERE id = ?",
           {static_cast<std::int64_t>(books_.size() - i), books_[i]});
    }
    for (std::int64_t book : books_) {
      for (int sort = 1; sort <= 3; ++sort) {
        // Three chapters for each book, inserted book by book. Cases pick a chapter by its lowest
        // id, and the Redis case expects a total of 3 for books_[0].
        Exec(
            "INSERT INTO chapters (book_id, title, content, sort, created_at, updated_at) "
            "VALUES (?, ?, 'text', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
            {book, "chapter-" + std::to_string(sort), std::int64_t{sort}});
      }
    }
    // Stays after the last of the direct inserts and updates above, which go to the database
    // without passing through a route.
    CountersWritten();
  }

  // The lists every write is checked against: the reader's (as a guest) by several filters,
  // the chapters of two books, and the back office's (administrator and author).
  std::vector<std::pair<std::string, std::string>> Lists() const {
    // Each pair is a path and the token to send, an empty token meaning a guest. The ids are put
    // into the paths when this is called, so the list must be built after SetUp's rows exist; it
    // goes on naming a book after a case has deleted it.
    const std::string b0 = std::to_string(books_[0]);
    const std::string b1 = std::to_string(books_[1]);
    const std::string c = std::to_string(category_);
    // Lists of one order: the database's own order of rows that tie is not the same every time.
    const std::string kById = "&sort=id%20asc";
    // The two isLatest pages of size 2 split the four books, so a fifth book pushes rows from one
    // page to the next and both must change. The chapter list of books_[1] with size 2 is a full
    // page that does not hold all three chapters. The last entry has the same path as an
    // administrator's list but the author's token, so the two must not share an answer.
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

  // The whole answer of a list; the rows of a list without an order by id (the database's order
  // of them is not the same every time).
  static nlohmann::json Answer(const cmd::App& app, const std::string& path,
                               const std::string& token) {
    // Every answer that is compared goes through here, so both servers' answers are put in the
    // same form before the comparison.
    nlohmann::json answer =
        test_support::HttpClient(app.port())
            .Get(path, token.empty() ? test_support::HeaderList{} : Bearer(token))
            .json;
    const bool unordered = path.starts_with("/chapter?") || path.starts_with("/author?") ||
                           path.starts_with("/chapter/app/list?");
    // Indexing with [] creates what is absent: an answer with null data comes out with a data
    // object holding a null list. This happens to the answers of both servers alike, so they still
    // compare equal, and callers can read "data" from a const answer without checking for it.
    if (auto& list = answer["data"]["list"]; unordered && list.is_array()) {
      // Sorting by id compares which rows are listed and what they hold, and gives up checking
      // their order.
      std::sort(list.begin(), list.end(),
                [](const auto& a, const auto& b) { return a["id"] < b["id"]; });
    }
    return answer;
  }
  // For answers that must succeed. The check is an EXPECT because gtest's ASSERT needs a function
  // that returns void; after a failure the data is still returned and the caller goes on.
  static nlohmann::json Data(const cmd::App& app, const std::string& path,
                             const std::string& token) {
    auto answer = Answer(app, path, token);
    EXPECT_EQ(answer["code"], 0) << path << ": " << answer.dump();
    return answer["data"];
  }

  // Runs as each case's fixture is constructed, before SetUp, so every case has an administrator's
  // token of its own call.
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

// The write routes of the router, as "METHOD /declared/path".
std::set<std::string> WriteRoutes() {
  // Declares the routes on a bare router without starting a server or running a handler, so the
  // set comes from the same DeclareRoutes call a server can use and not from a list kept by hand.
  service::Registry services;
  cmd::Controllers controllers{services};
  // The key is there to construct the object; nothing in this function issues or checks a token.
  jwt::Tokens tokens{"catalogue-cache-test-key-0123456789abcdef", nullptr};
  auto model = policy::LoadModel(BRIMLET_SOURCE_DIR "/config/permission.conf");
  EXPECT_TRUE(model.has_value());
  // A model that did not load has already failed the expectation above; the empty one lets the
  // function go on and return a set.
  policy::EnforcerBuilder builder(model.value_or(policy::Model{}));
  auto enforcer = builder.Build();
  fw::http::Router router;
  cmd::DeclareRoutes(router, controllers, tokens, *enforcer);
  std::set<std::string> out;
  for (const auto& route : router.routes()) {
    // Anything but GET counts as a write. The path is the declared one, with its placeholders, as
    // in "PUT /activity/{id}", which is how the cases below must spell it.
    if (route.method != "GET") out.insert(route.method + " " + route.meta.path);
  }
  return out;
}

// Every write route of the router, each through the main server: the next answer of every list
// of another server (its own kept values) is the database's. A write route that is not here
// fails the test, so a new one gets a case, and the case shows a missing generation move.
TEST_F(CatalogueCacheTest, EveryWriteRouteShowsInTheNextAnswerOfAnotherServer) {
  auto admin = [this] { return Bearer(admin_); };
  auto book = [this](std::size_t i) { return books_.at(i); };
  auto chapter_of = [](std::int64_t book_id) {
    // The lowest id among the chapters not deleted, looked up at each call, so the answer follows
    // earlier cases. Say books_[0] has chapters 1 to 3 and books_[1] has 4 to 6: once chapter 1 is
    // moved to books_[1], this gives 2 for the first book and 1 for the second.
    return Scalar("SELECT MIN(id) FROM chapters WHERE book_id = ? AND deleted_at IS NULL",
                  {book_id});
  };
  auto code = [](const test_support::HttpResponse& res) { return res.json["code"]; };
  auto edit_book = [&](std::int64_t id, const std::string& title, std::int64_t category) {
    return code(Client().Put(
        "/book",
        {{"id", id}, {"authorId", author_.author_id}, {"categoryId", category}, {"title", title}},
        admin()));
  };
  auto edit_chapter = [&](std::int64_t id, std::int64_t book_id, const std::string& title, int sort,
                          int locked) {
    // The price follows the lock: locked 1 asks 10 points, locked 0 asks none.
    return code(Client().Put("/chapter",
                             {{"id", id},
                              {"bookId", book_id},
                              {"title", title},
                              {"content", "new text"},
                              {"sort", sort},
                              {"isLocked", locked},
                              {"requiredScore", locked * 10}},
                             admin()));
  };
  const std::string reader = ReaderToken("cache-reader@example.com");
  const std::int64_t reader_id =
      Scalar("SELECT id FROM users WHERE email = ?", {std::string("cache-reader@example.com")});
  // Enough points for the purchase case, whose chapter costs 5.
  Exec("UPDATE users SET points = 1000 WHERE id = ?", {reader_id});
  // A locked chapter to buy.
  Exec("UPDATE chapters SET is_locked = 1, required_score = 5 WHERE id = ?", {chapter_of(book(2))});
  // These three carry results from one case to later ones: the number of mails before a reset code
  // is asked for, and the ids of the sign-in rule and its reward. The cases capture them by
  // reference, so a case that uses one must come after the case that sets it.
  std::size_t mails = 0;
  std::int64_t rule = 0;
  std::int64_t item = 0;
  auto rule_body = [](const std::string& name) {
    // The wide range of dates keeps the rule in force on whatever day the test runs.
    return nlohmann::json{{"ruleName", name},
                          {"cycleDays", 1},
                          {"startDate", "2000-01-01"},
                          {"endDate", "2099-12-31"},
                          {"status", 1}};
  };
  auto item_body = [&] {
    // A function and not a value, because rule is still 0 here and gets its id when the case that
    // creates the rule has run.
    return nlohmann::json{
        {"ruleId", rule}, {"dayNumber", 1}, {"rewardType", 1}, {"quantity", 3}, {"status", 1}};
  };
  auto with = [](nlohmann::json body, const nlohmann::json& more) {
    // Keys already in the body are replaced and others added: with(item_body(), {{"dayNumber",
    // 2}}) turns day 1 into day 2 and keeps the rest.
    body.update(more);
    return body;
  };
  auto last_id = [](const char* table) {
    // Finds the row the preceding create case has just made, deleted rows included. The table name
    // is joined into the text because SQL takes no parameter there; the callers pass literals.
    return Scalar(std::string("SELECT MAX(id) FROM ") + table);
  };
  // The loop below unpacks this by position, so the order of the fields matters. A case that gives
  // only the first three expects code 0 and a change in at least one list.
  struct Write {
    const char* route;                      // as the router names it
    const char* name;                       // what this case does
    std::function<nlohmann::json()> write;  // through the main server: its answer's code
    bool shows = true;                      // some list answers otherwise after it
    int code = 0;                           // the answer's code
  };
  // The order is part of the test: the cases run from top to bottom on the same rows, and many
  // build on what an earlier one left. A new case must not take away a book, an account or a token
  // that a later case or Lists() still needs.
  const std::vector<Write> writes = {
      {"POST /book", "book created",
       [&] {
         // Recommended from the start, so that the new book belongs in the recommended list as
         // well as in the plain, newest, category and author lists.
         return code(Client().Post("/book",
                                   {{"authorId", author_.author_id},
                                    {"categoryId", category_},
                                    {"title", "cache-new"},
                                    {"isRecommended", 1}},
                                   admin()));
       }},
      {"PUT /book", "book retitled",
       [&] { return edit_book(book(0), "cache-renamed", category_); }},
      {"PUT /book", "book moved to another category",
       [&] { return edit_book(book(1), "cache-book-1", second_category_); }},
      {"POST /book/set-featured", "book featured",
       [&] {
         return code(
             Client().Post("/book/set-featured", {{"id", book(2)}, {"isFeatured", 1}}, admin()));
       }},
      {"POST /book/set-recommended", "book recommended",
       [&] {
         return code(Client().Post("/book/set-recommended", {{"id", book(2)}, {"isRecommended", 1}},
                                   admin()));
       }},
      {"POST /book/set-hot", "book hot",
       [&] {
         return code(Client().Post("/book/set-hot", {{"id", book(0)}, {"isHot", 1}}, admin()));
       }},
      {"POST /book/app/rate", "book rated",
       [&] {
         return code(
             Client().Post("/book/app/rate", {{"bookId", book(0)}, {"rating", 4}}, Bearer(reader)));
       }},
      {"POST /chapter/app/progress", "a reader's first progress report of a book (one reader more)",
       [&] {
         // Must come before the other progress case, which expects no change because this reader
         // is already counted for the book.
         return code(
             Client().Post("/chapter/app/progress",
                           {{"bookId", book(0)},
                            {"chapters", {{{"chapterId", chapter_of(book(0))}, {"progress", 30}}}}},
                           Bearer(reader)));
       }},
      {"POST /book/shelf/add", "book shelved (a guest's lists show no shelf)",
       [&] {
         return code(Client().Post("/book/shelf/add", {{"bookId", book(0)}}, Bearer(reader)));
       },
       false},
      {"POST /book/shelf/remove", "book taken off the shelf",
       [&] {
         // Takes off the book that the case before put on the shelf.
         return code(Client().Post("/book/shelf/remove", {{"bookIds", {book(0)}}}, Bearer(reader)));
       },
       false},
      {"POST /book/history/remove", "history removal (closed to every caller)",
       [&] {
         // The expected code is 7, a refusal. The lists are compared all the same, so a refused
         // write must leave them as they were.
         return code(
             Client().Post("/book/history/remove", {{"bookIds", {book(0)}}}, Bearer(reader)));
       },
       false, 7},
      {"POST /book/coverImage", "cover uploaded (no row written)",
       [&] {
         // The PNG signature and a few more bytes, enough to be sent as an image without a real
         // file.
         const test_support::FormPart png{.name = "file",
                                          .value = std::string("\x89PNG\r\n\x1A\n", 8) + "png",
                                          .filename = "c.png",
                                          .content_type = "image/png"};
         return code(Client().Multipart("POST", "/book/coverImage", {png}, admin()));
       },
       false},
      {"POST /chapter", "chapter created",
       [&] {
         // The new chapter gets a higher id than the three from SetUp, so chapter_of(books_[0])
         // goes on giving the same chapter to the next two cases.
         return code(Client().Post(
             "/chapter",
             {{"bookId", book(0)}, {"title", "chapter-new"}, {"content", "x"}, {"sort", 9}},
             admin()));
       }},
      {"PUT /chapter", "chapter edited",
       [&] { return edit_chapter(chapter_of(book(0)), book(0), "chapter-renamed", 7, 1); }},
      {"PUT /chapter", "chapter moved to another book",
       [&] { return edit_chapter(chapter_of(book(0)), book(1), "chapter-moved", 1, 0); }},
      {"POST /chapter/app/purchase", "chapter bought (a guest's lists show no purchase)",
       [&] {
         // Nothing before this edits or moves a chapter of books_[2], so this is the chapter that
         // was locked at a price of 5 above.
         return code(
             Client().Post("/chapter/app/purchase", {{"id", chapter_of(book(2))}}, Bearer(reader)));
       },
       false},
      {"POST /chapter/app/progress", "more progress in a book read before (no reader more)",
       [&] {
         // The book is the same as in the first report, but the chapter is the next one, since the
         // first has been moved to another book meanwhile.
         return code(
             Client().Post("/chapter/app/progress",
                           {{"bookId", book(0)},
                            {"chapters", {{{"chapterId", chapter_of(book(0))}, {"progress", 50}}}}},
                           Bearer(reader)));
       },
       false},
      {"DELETE /chapter", "chapter deleted",
       [&] {
         // The lowest id in books_[1] is now the chapter moved there from books_[0], so that is
         // the one deleted.
         return code(Client().Json("DELETE", "/chapter", {{"id", chapter_of(book(1))}}, admin()));
       }},
      {"PUT /author", "author renamed",
       [&] {
         return code(Client().Put(
             "/author", {{"id", author_.author_id}, {"penName", "cache-pen"}, {"status", 1}},
             admin()));
       }},
      {"POST /author/follow", "author followed (the back office lists followers)",
       [&] {
         return code(
             Client().Post("/author/follow", {{"authorId", author_.author_id}}, Bearer(reader)));
       }},
      {"POST /author/unfollow", "author unfollowed",
       [&] {
         // Undoes the follow of the case before; without that follow there would be no change for
         // the lists to show.
         return code(
             Client().Post("/author/unfollow", {{"authorId", author_.author_id}}, Bearer(reader)));
       }},
      {"POST /author/login", "author signed in",
       [&] {
         return code(Client().Post(
             "/author/login", {{"email", "cache-author@example.com"}, {"password", kPassword}}));
       },
       false},
      {"POST /author/apply", "author application",
       [&] {
         return code(Client().Post("/author/apply", {{"penName", "cache-applying"}, {"bio", "b"}},
                                   Bearer(ReaderToken("cache-applying@example.com"))));
       }},
      {"POST /author", "author created by the back office",
       [&] {
         // The route makes an author of an existing user, so the account has to be registered
         // first.
         const std::int64_t user = RegisterReader("cache-made-author@example.com");
         return code(
             Client().Post("/author", {{"userId", user}, {"penName", "cache-made"}}, admin()));
       }},
      {"POST /category", "category created (no book in it)",
       [&] {
         return code(
             Client().Post("/category", {{"name", "cache-created"}, {"channel", 1}}, admin()));
       },
       false},
      {"PUT /category", "category renamed",
       [&] {
         // No list checked here is a list of categories: the change has to appear in the lists of
         // books or chapters, through the category they belong to.
         return code(Client().Put(
             "/category", {{"id", category_}, {"name", "cache-three"}, {"channel", 2}}, admin()));
       }},
      {"DELETE /book", "book deleted (its chapters with it)",
       [&] {
         // Lists() still asks for this book's chapters in every later round, and Data expects code
         // 0, so the list of a deleted book has to answer without an error.
         return code(Client().Json("DELETE", "/book", {{"id", book(1)}}, admin()));
       }},
      {"POST /author/review", "author application approved",
       [&] {
         // SetUp made this application; its author id is found by the account's email because the
         // fixture does not keep it.
         const std::int64_t applicant = Scalar(
             "SELECT a.id FROM authors a JOIN users u ON u.id = a.user_id "
             "WHERE u.email = 'cache-applicant@example.com' AND a.deleted_at IS NULL");
         return code(
             Client().Post("/author/review", {{"authorId", applicant}, {"status", 1}}, admin()));
       }},
      {"DELETE /category", "unused category deleted (no list shows it)",
       [&] {
         const std::int64_t unused =
             Scalar("SELECT id FROM categories WHERE name = 'cache-unused'");
         return code(Client().Json("DELETE", "/category", {{"id", unused}}, admin()));
       },
       false},
      {"DELETE /author", "author deleted (their books and chapters with them)",
       [&] {
         // The other author is deleted and not author_, whose token the lists need until the last
         // case.
         return code(
             Client().Json("DELETE", "/author", {{"id", other_author_.author_id}}, admin()));
       }},
      // Writes of rows no catalogue list shows.
      {"POST /recommend", "recommendation slot created",
       [&] {
         return code(Client().Post(
             "/recommend",
             {{"bookId", book(0)}, {"type", 1}, {"coverUrl", "u"}, {"sortOrder", 1}, {"status", 1}},
             admin()));
       },
       false},
      {"PUT /recommend", "recommendation slot edited",
       [&] {
         return code(Client().Put("/recommend",
                                  {{"id", last_id("book_recommendations")},
                                   {"bookId", book(0)},
                                   {"type", 2},
                                   {"coverUrl", "v"},
                                   {"sortOrder", 2},
                                   {"status", 1}},
                                  admin()));
       },
       false},
      {"POST /recommend/set-status", "recommendation slot hidden",
       [&] {
         return code(Client().Post("/recommend/set-status",
                                   {{"id", last_id("book_recommendations")}, {"status", 2}},
                                   admin()));
       },
       false},
      {"POST /recommend/sort-order", "recommendation slot reordered",
       [&] {
         return code(Client().Post("/recommend/sort-order",
                                   {{"id", last_id("book_recommendations")}, {"sortOrder", 3}},
                                   admin()));
       },
       false},
      {"DELETE /recommend", "recommendation slot deleted",
       [&] {
         return code(Client().Json("DELETE", "/recommend",
                                   {{"id", last_id("book_recommendations")}}, admin()));
       },
       false},
      {"POST /recommend/upload-cover", "slot cover upload (closed to every caller)",
       [&] {
         const test_support::FormPart png{.name = "file",
                                          .value = std::string("\x89PNG\r\n\x1A\n", 8) + "png",
                                          .filename = "c.png",
                                          .content_type = "image/png"};
         return code(Client().Multipart("POST", "/recommend/upload-cover", {png}, admin()));
       },
       false, 7},
      {"POST /task", "task created",
       [&] {
         return code(Client().Post(
             "/task",
             {{"taskType", 1}, {"title", "cache-task"}, {"rewardPoints", 1}, {"status", 1}},
             admin()));
       },
       false},
      {"PUT /task", "task edited",
       [&] {
         return code(
             Client().Put("/task", {{"id", last_id("tasks")}, {"title", "cache-task-2"}}, admin()));
       },
       false},
      {"DELETE /task", "task deleted",
       [&] {
         return code(Client().Json("DELETE", "/task", {{"id", last_id("tasks")}}, admin()));
       },
       false},
      {"POST /feedback", "feedback sent",
       [&] {
         return code(Client().Post("/feedback", {{"content", "cache"}}, Bearer(reader)));
       },
       false},
      {"POST /feedback/set-status", "feedback handled",
       [&] {
         return code(Client().Post("/feedback/set-status",
                                   {{"id", last_id("feedbacks")}, {"status", 3}}, admin()));
       },
       false},
      {"POST /system/save", "setting saved",
       [&] {
         return code(
             Client().Post("/system/save", {{"key", "cache-setting"}, {"value", "1"}}, admin()));
       },
       false},
      {"POST /activity", "sign-in rule created",
       [&] {
         auto res = Client().Post("/activity", rule_body("cache-rule"), admin());
         // The id is kept for all the sign-in cases that follow, which put it in their paths and
         // bodies.
         rule = Scalar(
             "SELECT id FROM sign_in_reward_rules WHERE rule_name = 'cache-rule' AND deleted_at "
             "IS NULL");
         return code(res);
       },
       false},
      {"PUT /activity/{id}", "sign-in rule edited",
       [&] {
         return code(Client().Put("/activity/" + std::to_string(rule),
                                  with(rule_body("cache-rule"), {{"id", rule}}), admin()));
       },
       false},
      {"PATCH /activity/{id}/status", "sign-in rule switched",
       [&] {
         return code(Client().Patch("/activity/" + std::to_string(rule) + "/status",
                                    {{"id", rule}, {"status", 1}}, admin()));
       },
       false},
      {"POST /activity/item", "sign-in reward added",
       [&] {
         auto res = Client().Post("/activity/item", item_body(), admin());
         // Kept for the edit, switch and delete of this reward; 0 if the answer's data has no id.
         item = res.json["data"].value("id", std::int64_t{0});
         return code(res);
       },
       false},
      {"PUT /activity/item/{id}", "sign-in reward edited",
       [&] {
         return code(Client().Put("/activity/item/" + std::to_string(item),
                                  with(item_body(), {{"id", item}, {"dayNumber", 2}}), admin()));
       },
       false},
      {"PATCH /activity/item/{id}/status", "sign-in reward switched",
       [&] {
         return code(Client().Patch("/activity/item/" + std::to_string(item) + "/status",
                                    {{"id", item}, {"status", 1}}, admin()));
       },
       false},
      {"POST /activity/sign", "reader signed in for the day",
       [&] {
         const std::int64_t first = Scalar(
             "SELECT id FROM sign_in_reward_details WHERE rule_id = ? AND day_number = 1 AND "
             "deleted_at IS NULL",
             {rule});
         return code(Client().Post("/activity/sign", {{"ruleId", rule}, {"rewardDetailId", first}},
                                   Bearer(reader)));
       },
       false},
      {"DELETE /activity/item/{id}", "sign-in reward deleted",
       [&] {
         // Comes before the rule's own deletion, while the reward still has its rule.
         return code(Client().Json("DELETE", "/activity/item/" + std::to_string(item),
                                   {{"id", item}}, admin()));
       },
       false},
      {"DELETE /activity/{id}", "sign-in rule deleted",
       [&] {
         return code(
             Client().Json("DELETE", "/activity/" + std::to_string(rule), {{"id", rule}}, admin()));
       },
       false},
      {"POST /user/register", "reader registered",
       [&] {
         return code(Client().Post("/user/register", {{"email", "cache-new-reader@example.com"},
                                                      {"password", kPassword},
                                                      {"password2", kPassword}}));
       },
       false},
      {"POST /user/login", "reader signed in",
       [&] {
         // Must run before the password reset below, since it signs in with the password given at
         // registration.
         return code(Client().Post(
             "/user/login", {{"email", "cache-new-reader@example.com"}, {"password", kPassword}}));
       },
       false},
      {"POST /user/code", "reset code mailed",
       [&] {
         // Counted before the code is asked for, so that the next case can wait for message number
         // mails + 1 and not take the code from an older mail.
         mails = test_support::MessagesTo("cache-new-reader@example.com").size();
         return code(Client().Post("/user/code", {{"email", "cache-new-reader@example.com"}}));
       },
       false},
      {"POST /user/editPass", "password reset by the mailed code",
       [&] {
         const std::string mail =
             test_support::WaitForMessageTo("cache-new-reader@example.com", mails + 1);
         return code(Client().Post("/user/editPass", {{"email", "cache-new-reader@example.com"},
                                                      {"password", "Other#pass2"},
                                                      {"password2", "Other#pass2"},
                                                      {"sign", test_support::ResetCodeIn(mail)}}));
       },
       false},
      {"POST /user/logout", "reader signed out",
       [&] {
         // A reader for this case alone, so that signing out does not touch the token the other
         // cases use.
         return code(Client().Post("/user/logout", nlohmann::json::object(),
                                   Bearer(ReaderToken("cache-leaving@example.com"))));
       },
       false},
      {"POST /admin/login", "administrator signed in",
       [&] {
         // Made here so that the password change in the next case falls on this account; that case
         // signs in with the same password before changing it.
         CreateAdmin("cache-admin");
         return code(
             Client().Post("/admin/login", {{"username", "cache-admin"}, {"password", kPassword}}));
       },
       false},
      {"POST /admin/editPass", "administrator's password changed",
       [&] {
         return code(Client().Post("/admin/editPass",
                                   {{"oldPass", kPassword}, {"newPass", "Admin#pass2"}},
                                   Bearer(AdminToken("cache-admin"))));
       },
       false},
      {"POST /user/delete", "author's account deleted",
       [&] {
         // Has to stay last. It ends the author's token, and in a further round the first reading
         // of the author's list would no longer answer with code 0.
         return code(Client().Post("/user/delete", {{"password", kPassword}},
                                   Bearer(ReaderToken("cache-author@example.com"))));
       }},
  };
  // Every write route has a case, and every case names a route.
  std::set<std::string> covered;
  // Several cases may share a route, and the set folds them into one entry. The two loops below
  // then compare both ways: a route without a case fails, and so does a case whose route was
  // renamed or removed.
  for (const auto& w : writes) covered.insert(w.route);
  const std::set<std::string> routes = WriteRoutes();
  for (const auto& route : routes) {
    EXPECT_TRUE(covered.contains(route)) << "no case writes through " << route;
  }
  for (const auto& route : covered) {
    EXPECT_TRUE(routes.contains(route)) << "a case of a route the router lacks: " << route;
  }

  // Built once, so each round asks the same paths and a difference can come from the write alone.
  const auto lists = Lists();
  for (const auto& [route, name, write, shows, expected] : writes) {
    SCOPED_TRACE(std::string(route) + ": " + name);
    std::vector<nlohmann::json> before;
    for (const auto& [path, token] : lists) {
      // Twice: the second answer is a kept one wherever the first was read.
      (void)Data(*other_, path, token);
      before.push_back(Data(*other_, path, token));
      // Shows that the two servers agreed before the write. Without this, a difference left by an
      // earlier case would be blamed on the current one.
      EXPECT_EQ(before.back(), Data(*plain_, path, token)) << "before the write: " << path;
    }
    // Fatal, because later cases depend on the rows this one should have written. No wait follows:
    // the very next answer of the other server must already be right.
    ASSERT_EQ(write(), expected);
    bool changed = false;
    std::string which;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const auto& [path, token] = lists[i];
      // Whole answers: the account deletion ends the author's token on both.
      const nlohmann::json cached = Answer(*other_, path, token);
      const nlohmann::json truth = Answer(*plain_, path, token);
      EXPECT_EQ(cached, truth) << path;
      // Measured on the server without a cache, so it tells whether the write is visible at all,
      // whatever the cache did. The lists that changed are gathered for the failure message.
      if (truth["data"] != before[i]) {
        changed = true;
        which += " " + path + ": " + before[i].dump() + " -> " + truth["data"].dump();
      }
    }
    // Checked in both directions. A case marked as showing that changes no list would prove
    // nothing about the cache, and a case marked as not showing that does change one has the wrong
    // mark.
    EXPECT_EQ(changed, shows) << "lists that show the write:" << which;
  }
  // The cached server did keep values (the comparison was not between two uncached servers).
  EXPECT_GT(Metric(test_support::HttpClient(other_->port()), "brimlet_catalogue_cache_found_total"),
            0);
  // Metric gives -1 for an absent figure, so 0 here means the server publishes the count and has
  // found nothing kept.
  EXPECT_EQ(Metric(test_support::HttpClient(plain_->port()), "brimlet_catalogue_cache_found_total"),
            0);
}

// A request reads the catalogue's generations only when it lists the catalogue: with its token
// check in one round trip on the list routes, in one of its own as a guest; /user/info reads
// what its token needs (its revocation entry and its account's revoked-before time), no more.
TEST_F(CatalogueCacheTest, OnlyListsReadTheGenerations) {
  const std::string reader = ReaderToken("cache-lookups@example.com");
  const std::string list = "/book/app/list?page=1&size=20";
  // Warms up the main server first, so that the counted requests below find its work for this list
  // and this token already done.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Client().Get(list, Bearer(reader)).json["code"], 0);
  struct Case {
    const char* what;
    std::string path;
    std::string token;
    std::int64_t keys;   // per request
    std::int64_t mgets;  // per request
  };
  // The figures add up: a token costs 2 keys and the generations 2, so a signed-in list reads 4
  // keys in a single MGET. Over the ten requests of a case that makes 40 keys and 10 MGETs. A
  // guest's list reads the 2 generations, and a single chapter is no list and reads nothing.
  const Case cases[] = {
      {"/user/info", "/user/info", reader, 2, 1},
      {"a book list, signed in", list, reader, 4, 1},
      {"a book list, guest", list, "", 2, 1},
      {"a chapter, guest",
       "/chapter/app/detail?id=" +
           std::to_string(Scalar("SELECT MIN(id) FROM chapters WHERE book_id = ?", {books_[0]})),
       "", 0, 0},
  };
  RedisLookups redis;
  constexpr int kRequests = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, after the setup above, so that neither the token's creation nor the
    // case before is counted.
    redis.Reset();
    for (int i = 0; i < kRequests; ++i) {
      const auto res =
          Client().Get(c.path, c.token.empty() ? test_support::HeaderList{} : Bearer(c.token));
      ASSERT_EQ(res.json["code"], 0) << res.body;
    }
    // Exact and not an upper bound: a lookup too many and a lookup too few both fail. Request
    // after request must cost the same, which is why the total is compared with ten times the
    // figure.
    EXPECT_EQ(redis.Keys(), kRequests * c.keys);
    EXPECT_EQ(redis.MGets(), kRequests * c.mgets);
  }
}

// Many requests of one list at once on a server with nothing kept, spread over its event loops:
// the list's values are read from the database once for all of them.
TEST_F(CatalogueCacheTest, OneReadForEveryRequestOfAMissingList) {
  // A server of its own, since other_ may already keep this list from an earlier case and the
  // figures below count from the server's start.
  auto fresh = StartApp(TestLimits());
  ASSERT_NE(fresh, nullptr);
  const test_support::HttpClient client(fresh->port());
  // Two rows of the four books: a full page, which by itself does not tell the total.
  const std::string path = "/book/app/list?page=1&size=2&isLatest=1";
  const nlohmann::json truth = Data(*plain_, path, "");
  constexpr int kClients = 32;
  // Sized before the threads start, so each can write its own element without a lock and the
  // vector does not move under them.
  std::vector<nlohmann::json> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { answers[i] = client.Get(path).json; });
  }
  for (auto& c : clients) c.join();
  for (const auto& answer : answers) EXPECT_EQ(answer["data"], truth);
  // The page (full, so its total is counted too): two values read, whatever the loops.
  EXPECT_EQ(Metric(client, "brimlet_catalogue_cache_read_total"), 2);
  // One of the 32 requests does the reading. The other 31 either find the values kept or join the
  // read under way; how they divide depends on timing, so only the sum is checked.
  EXPECT_EQ(Metric(client, "brimlet_catalogue_cache_found_total") +
                Metric(client, "brimlet_catalogue_cache_joined_total"),
            kClients - 1);
  fresh->Stop();
}

// The order makes the case: the totals are kept first, then Redis is paused, then the rows change.
// From there an answer out of the kept values would show the old totals of 4 and 3, while the
// database gives 5 and 2.
TEST_F(CatalogueCacheTest, WithRedisNotAnsweringListsReadTheDatabase) {
  const std::string path = "/book/app/list?page=1&size=20";
  const std::string chapters = "/chapter/app/list?bookId=" + std::to_string(books_[0]);
  ASSERT_EQ(Data(*other_, path, "")["total"], 4);
  // Asked a second time so that the value is a kept one before Redis stops answering.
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
  // Deletes one of the three chapters, so here the right total goes down while that of the books
  // goes up.
  ASSERT_TRUE(State()
                  .database
                  ->Execute("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE book_id = ? "
                            "ORDER BY id LIMIT 1",
                            {books_[0]})
                  .has_value());
  const nlohmann::json books = Data(*other_, path, "");
  EXPECT_EQ(books["total"], 5);
  // Fatal, so that the size below is not taken of something that is no list.
  ASSERT_TRUE(books["list"].is_array());
  EXPECT_EQ(books["list"].size(), 5U);
  EXPECT_EQ(Data(*other_, chapters, "")["total"], 2);
  // Redis has to answer again before CatalogueWritten, because no generation can move while it is
  // paused. The list asked for next must then be the database's, not the total of 4 kept before
  // the pause.
  pause.Resume();
  CatalogueWritten();
  EXPECT_EQ(Data(*other_, path, "")["total"], 5);
}

// A plain TEST without the fixture: it needs one server with a small bound, and a catalogue that
// holds its 60 books and nothing else, as the totals below expect.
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
  // For the whole process, whichever of its event loops asks.
  constexpr int kMaxBytes = 1024 * 1024;
  // The highest page asked for below is 60, well under the 1000 of firstPages, so it is the bound
  // in bytes that limits what is kept.
  auto small = StartApp(TestLimits() + "cache:\n  maxBytes: " + std::to_string(kMaxBytes) +
                        "\n  firstPages: 1000\n");
  ASSERT_NE(small, nullptr);
  const test_support::HttpClient client(small->port());
  // Pages of several sizes and orders: far more distinct first pages than the bound holds.
  std::int64_t answered = 0;
  for (int size = 1; size <= 20; ++size) {
    // The division drops a last partial page: size 7 asks for 8 pages, size 20 for 3. Over the 20
    // sizes that is 211 pages, and with two orders 422 lists, each with a path of its own.
    for (int page = 1; page <= 60 / size; ++page) {
      for (const char* order : {"", "&isLatest=1"}) {
        auto res = client.Get("/book/app/list?size=" + std::to_string(size) +
                              "&page=" + std::to_string(page) + order);
        ASSERT_EQ(res.json["code"], 0);
        ASSERT_EQ(res.json["data"]["total"], 60);
        ++answered;
        // Read after every list and not once at the end, so that a bound passed for a moment and
        // then restored is noticed too.
        const double bytes = Metric(client, "brimlet_catalogue_cache_bytes");
        // Catches the -1 of an absent figure, which would otherwise pass as being under the bound.
        ASSERT_GE(bytes, 0);
        ASSERT_LE(bytes, kMaxBytes) << "after " << answered << " lists";
      }
    }
  }
  const double bytes = Metric(client, "brimlet_catalogue_cache_bytes");
  const double values = Metric(client, "brimlet_catalogue_cache_values");
  EXPECT_EQ(Metric(client, "brimlet_catalogue_cache_max_bytes"), kMaxBytes);
  // Filled, and not every page read is held.
  EXPECT_GT(bytes, kMaxBytes / 2);
  // Fewer values than the 422 lists answered, so some must have been dropped or not kept.
  EXPECT_LT(values, static_cast<double>(answered));
  // A page asked for again is kept (in place of the least recently used) and served from memory.
  const double found = Metric(client, "brimlet_catalogue_cache_found_total");
  // The last list the loop asked for. Whether or not the first of these requests finds it kept,
  // the ones after it should, so the count has to rise.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(client.Get("/book/app/list?size=20&page=3&isLatest=1").json["code"], 0);
  }
  EXPECT_GT(Metric(client, "brimlet_catalogue_cache_found_total"), found);
  small->Stop();
}

}  // namespace
}  // namespace api_test
