// Book queries of the reader app: the browsing list (filters, ordering, the caller's state),
// the detail page (reading progress, rating state), rating (bounds, the average, concurrent
// raters) and the reader's own books (shelf, finished, history).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

// Blanks of a query value as %20.
std::string Q(const std::string& text) {
  // Only blanks are changed: "rating desc" becomes "rating%20desc". Commas pass unchanged, and a
  // character with a meaning in a query, such as &, would still have that meaning.
  std::string out;
  for (char ch : text) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
  return out;
}

// A null list, which is how the routes answer an empty result, gives an empty vector. An item
// without a title gives an empty text, so a missing key shows up in the comparison instead of
// throwing.
std::vector<std::string> Titles(const nlohmann::json& list) {
  std::vector<std::string> out;
  if (list.is_array()) {
    for (const auto& item : list) out.push_back(item.value("title", ""));
  }
  return out;
}

// Gives each test one author with a signed-in account, one reader and short wrappers around the
// routes. The wrappers return responses unchecked, since many tests expect refusals; state that
// has no wrapper is written by SQL. The titles start with "xr-", which the list wrapper uses as
// its filter.
class BookAppTest : public ::testing::Test {
 protected:
  // The catalogue is cleared first, so that the author made on the next line is not cleared with
  // it.
  void SetUp() override {
    ClearCatalogue();
    author_ = AuthorAccount("xr-author@example.com");
    reader_ = ReaderToken("xr-reader@example.com");
    reader_id_ = RegisterReader("xr-reader@example.com");
  }
  std::int64_t Book(const std::string& title) const { return MakeBook(author_.author_id, title); }
  // Inserts the row directly and returns its id, or 0 after a recorded failure. The title and text
  // are constant because tests tell chapters apart by id only.
  std::int64_t Chapter(std::int64_t book_id) const {
    auto done = State().database->Execute(
        "INSERT INTO chapters (book_id, title, content, created_at, updated_at) "
        "VALUES (?, 'c', 'text', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {book_id});
    CatalogueWritten();
    EXPECT_TRUE(done.has_value());
    return done ? done->insert_id : 0;
  }
  // The query is glued to the title filter. "hot&isHot=true" therefore asks for titles with
  // "xr-hot", while a text starting with & leaves the filter at "xr-". An empty token sends no
  // authorization header, which makes the caller a guest.
  test_support::HttpResponse List(const std::string& query, const std::string& token = "") const {
    return Client().Get("/book/app/list?title=xr-" + query,
                        token.empty() ? test_support::HeaderList{} : Bearer(token));
  }
  test_support::HttpResponse Detail(std::int64_t id, const std::string& token = "") const {
    return Client().Get("/book/app/detail?id=" + std::to_string(id),
                        token.empty() ? test_support::HeaderList{} : Bearer(token));
  }
  // Makes its own client on each call and changes no member, so the race test can call it from
  // many threads.
  test_support::HttpResponse Rate(std::int64_t id, double rating, const std::string& token) const {
    return Client().Post("/book/app/rate", {{"bookId", id}, {"rating", rating}}, Bearer(token));
  }
  test_support::HttpResponse Mine(const std::string& query) const {
    return Client().Get("/book/app/my-books?" + query, Bearer(reader_));
  }
  // Reads the column itself rather than a route's answer. After a failed read it returns -1, which
  // no average of ratings from 1 to 10 can equal.
  double StoredRating(std::int64_t id) const {
    auto rows = State().database->Execute("SELECT rating FROM books WHERE id = ?", {id});
    EXPECT_TRUE(rows && rows->rows.size() == 1);
    return rows && !rows->rows.empty() ? rows->rows[0].Float("rating") : -1;
  }
  SignedInAuthor author_;
  // The token and reader_id_ stand for the same account: the token signs requests, the id goes
  // into rows written by SQL.
  std::string reader_;
  std::int64_t reader_id_ = 0;
};

TEST_F(BookAppTest, ListFiltersEachFlagAndIgnoresLanguageAndStatus) {
  const auto plain = Book("xr-plain");
  const auto hot = Book("xr-hot");
  const auto hot2 = Book("xr-hot-two");
  const auto featured = Book("xr-featured");
  const auto recommended = Book("xr-recommended");
  const auto other_category = MakeBook(author_.author_id, "xr-category", 7);
  const auto other = AuthorAccount("xr-other@example.com");
  MakeBook(other.author_id, "xr-elsewhere");
  Book("xr-gone");
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE title = 'xr-gone'");
  // A status and a language unlike the other books' would lower the totals below if the list
  // filtered on either.
  Exec("UPDATE books SET status = 3, language = 'fr' WHERE id = ?", {plain});
  Exec("UPDATE books SET is_hot = 1 WHERE id = ?", {hot});
  // The value 2 separates "equals 1" from "is not 0": the hot filter must leave this book out.
  Exec("UPDATE books SET is_hot = 2 WHERE id = ?", {hot2});
  Exec("UPDATE books SET is_featured = 1 WHERE id = ?", {featured});
  Exec("UPDATE books SET is_recommended = 1 WHERE id = ?", {recommended});
  (void)other_category;

  struct Case {
    std::string query;
    std::int64_t total;
  };
  const std::string author = std::to_string(author_.author_id);
  // Eight books are made and one is deleted, so 7 is the unfiltered total. The author filter drops
  // the one book of the other author and gives 6. A false flag filters nothing, so
  // isRecommended=false is 7 again. The title "xr-hot" matches two books, and adding isHot=true
  // leaves the one whose column is exactly 1.
  for (const Case& c : std::vector<Case>{{"", 7},
                                         {"&language=zz", 7},
                                         {"&isHot=true", 1},
                                         {"&isHot=1", 1},
                                         {"&isFeatured=true", 1},
                                         {"&isRecommended=true", 1},
                                         {"&isRecommended=false", 7},
                                         {"&categoryId=7", 1},
                                         {"&authorId=" + author, 6},
                                         {"hot", 2},
                                         {"hot&isHot=true", 1}}) {
    auto res = List(c.query);
    ASSERT_EQ(res.json["code"], 0) << c.query << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], c.total) << c.query;
  }
  auto hot_only = List("&isHot=true");
  EXPECT_EQ(Titles(hot_only.json["data"]["list"]), (std::vector<std::string>{"xr-hot"}));
  // A read the database refuses (a negative page size) fails the list.
  auto refused = List("&size=-1");
  EXPECT_EQ(refused.json["code"], 2) << refused.body;
  EXPECT_EQ(refused.json["message"], "Book query failed");
  auto none = List("nothing-matches");
  EXPECT_EQ(none.json["data"]["total"], 0);
  EXPECT_TRUE(none.json["data"]["list"].is_null());
}

TEST_F(BookAppTest, ListOrdersByLatestThenSortAndTreatsMalformedSortAsAbsent) {
  const auto a = Book("xr-a");
  const auto b = Book("xr-b");
  const auto c = Book("xr-c");
  // The second and third books share a date so that a sort can decide between them, while the
  // first is older. The ratings 2, 9 and 5 are all different, which makes each order by rating
  // unique.
  Exec("UPDATE books SET created_at = '2025-01-01 00:00:00', rating = 2 WHERE id = ?", {a});
  Exec("UPDATE books SET created_at = '2025-03-01 00:00:00', rating = 9 WHERE id = ?", {b});
  Exec("UPDATE books SET created_at = '2025-03-01 00:00:00', rating = 5 WHERE id = ?", {c});
  auto titles = [&](const std::string& query) {
    auto res = List(query);
    EXPECT_EQ(res.json["code"], 0) << query << ": " << res.body;
    return Titles(res.json["data"]["list"]);
  };
  using V = std::vector<std::string>;
  // By rating alone the order is 9, 5, 2.
  EXPECT_EQ(titles("&sort=" + Q("rating desc")), (V{"xr-b", "xr-c", "xr-a"}));
  EXPECT_EQ(titles("&sort=" + Q("rating ASC")), (V{"xr-a", "xr-c", "xr-b"}));
  // The telling case for isLatest: by title alone xr-a would come first, but its older date puts
  // it last, and the title only settles the tie between the other two.
  EXPECT_EQ(titles("&isLatest=1&sort=" + Q("title asc")), (V{"xr-b", "xr-c", "xr-a"}));
  EXPECT_EQ(titles("&isLatest=1&sort=" + Q("title desc")), (V{"xr-c", "xr-b", "xr-a"}));
  EXPECT_EQ(titles("&isLatest=2&sort=" + Q("title desc")), (V{"xr-c", "xr-b", "xr-a"}));
  // Several columns separated by a comma without a blank are a valid sort.
  EXPECT_EQ(titles("&isLatest=1&sort=" + Q("id desc,title asc")), (V{"xr-c", "xr-b", "xr-a"}));
  // Texts of any other form order nothing beyond isLatest and never fail the list.
  for (const std::string bad :
       {"rating%20sideways", "nosuch%20desc", "rating%20%20desc", "rating%20desc,", ",rating",
        "rating%20desc;DROP%20TABLE%20books", "`rating`", "read_at%20desc", "rating%20desc%20x"}) {
    // With the sort dropped, the two newest books are tied and either may come first. The check is
    // therefore only that the old one does not, and one item per page is enough for it. The total
    // still counts all three.
    auto res = List("&isLatest=1&size=1&sort=" + bad);
    ASSERT_EQ(res.json["code"], 0) << bad << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], 3) << bad;
    const auto first = Titles(res.json["data"]["list"]);
    ASSERT_EQ(first.size(), 1u) << bad;
    EXPECT_NE(first[0], "xr-a") << bad;  // newest first still holds
  }
  // The texts above include an SQL statement; the three books must still be there afterwards.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE deleted_at IS NULL"), 3);
  // Two per page in the order b, c, a leaves only xr-a for the second page.
  EXPECT_EQ(titles("&size=2&page=2&sort=" + Q("rating desc")), (V{"xr-a"}));
}

TEST_F(BookAppTest, ListItemKeysDatesAndTheCallersState) {
  const auto rated = Book("xr-rated");
  const auto zero = Book("xr-zero");
  const auto bare = Book("xr-bare");
  Exec("UPDATE books SET created_at = NULL, updated_at = NULL WHERE id = ?", {bare});
  // The three books differ in one respect each: this one is rated and shelved, the next has a
  // score of 0, and the last has no dates and no rows of this reader.
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 7.5)",
       {reader_id_, rated});
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 0)", {reader_id_, zero});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?)", {reader_id_, rated});
  // Another reader's rows never show.
  const auto someone = RegisterReader("xr-someone@example.com");
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 3)", {someone, bare});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?)", {someone, bare});

  // Sorting by id gives the order of creation, which the fixed indexes below depend on: 0 is the
  // rated book, 1 the one scored 0, 2 the bare one.
  auto signed_in = List("&sort=" + Q("id asc"), reader_);
  ASSERT_EQ(signed_in.json["code"], 0) << signed_in.body;
  // Parsed again from the body because the json member does not keep the order of keys.
  const auto ordered = nlohmann::ordered_json::parse(signed_in.body)["data"]["list"];
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(KeysInOrder(ordered[0]),
            (std::vector<std::string>{
                "id",        "coverUrl",       "rating",     "title",         "description",
                "authorId",  "author",         "isFeatured", "language",      "categoryId",
                "category",  "status",         "wordsCount", "chaptersCount", "latestChapterId",
                "readCount", "currentReaders", "tags",       "isRecommended", "isHot",
                "createdAt", "updatedAt",      "hasRated",   "myRating",      "isInBookshelf"}));
  EXPECT_EQ(KeysInOrder(ordered[0]["author"]),
            (std::vector<std::string>{"id", "penName", "bio", "status"}));
  const auto& list = signed_in.json["data"]["list"];
  EXPECT_EQ(list[0]["hasRated"], true);
  EXPECT_EQ(list[0]["myRating"], 7.5);
  EXPECT_EQ(list[0]["isInBookshelf"], true);
  EXPECT_EQ(list[0]["author"]["id"], author_.author_id);
  EXPECT_TRUE(list[0]["createdAt"].is_string());
  EXPECT_EQ(list[1]["hasRated"], true);  // any row counts on the list, a score of 0 too
  EXPECT_EQ(list[1]["myRating"], 0);
  EXPECT_EQ(list[1]["isInBookshelf"], false);
  // This book does have a rating and a shelf row, but they belong to another reader, so both flags
  // must stay false.
  EXPECT_EQ(list[2]["hasRated"], false);
  EXPECT_EQ(list[2]["isInBookshelf"], false);
  // A missing date is null on the list, whereas the detail page gives an empty text for it.
  EXPECT_TRUE(list[2]["createdAt"].is_null());
  EXPECT_TRUE(list[2]["updatedAt"].is_null());
  // No chapter was added to the book, and the id is then 0 rather than null.
  EXPECT_EQ(list[0]["latestChapterId"], 0);

  auto guest = List("&sort=" + Q("id asc"));
  ASSERT_EQ(guest.json["code"], 0) << guest.body;
  // The same rows exist as in the signed-in request, so the zero values come only from the missing
  // token.
  for (const auto& item : guest.json["data"]["list"]) {
    EXPECT_EQ(item["hasRated"], false);
    EXPECT_EQ(item["myRating"], 0);
    EXPECT_EQ(item["isInBookshelf"], false);
  }
}

TEST_F(BookAppTest, DetailReadProgressIsTruncatedAndCapped) {
  struct Case {
    int chapters;
    int records;
    int deleted_chapters;  // further chapters, read and then soft-deleted
    std::int64_t progress;
  };
  int n = 0;
  // 10 of 40 chapters is 25. 3 of 7 is 42.86, cut to 42 where rounding would give 43. In the last
  // case 2 records on live chapters and 3 on deleted ones make 5 against 3 live chapters, about
  // 166, capped at 100; leaving out the deleted ones would give 66.
  for (const Case& c : std::vector<Case>{{40, 10, 0, 25}, {7, 3, 0, 42}, {3, 2, 3, 100}}) {
    const auto book = Book("xr-progress-" + std::to_string(n++));
    std::vector<std::int64_t> chapters;
    // The chapters to be deleted are created last, so indexes below c.chapters are the live ones.
    for (int i = 0; i < c.chapters + c.deleted_chapters; ++i) chapters.push_back(Chapter(book));
    for (int i = 0; i < c.records; ++i) {
      Exec(
          "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress) "
          "VALUES (?, ?, ?, 100)",
          {reader_id_, book, chapters[static_cast<std::size_t>(i)]});
    }
    for (int i = c.chapters; i < c.chapters + c.deleted_chapters; ++i) {
      const auto id = chapters[static_cast<std::size_t>(i)];
      Exec(
          "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress) "
          "VALUES (?, ?, ?, 100)",
          {reader_id_, book, id});
      // The chapter is deleted only after its record is written, and the record stays, which is
      // how there can be more records than live chapters.
      Exec("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {id});
    }
    // Picks index 11, 6 and 2 in the three cases. Each is a live chapter without a read record, so
    // the expected lastChapterId can only come from the history row.
    const auto last = chapters[static_cast<std::size_t>(std::min(11, c.chapters - 1))];
    Exec(
        "INSERT INTO user_read_history (user_id, book_id, chapter_id, read_at) "
        "VALUES (?, ?, ?, '2025-05-06 07:08:09')",
        {reader_id_, book, last});

    auto res = Detail(book, reader_);
    ASSERT_EQ(res.json["code"], 0) << res.body;
    const auto& d = res.json["data"];
    EXPECT_EQ(d["readProgress"], c.progress) << c.chapters << "/" << c.records;
    EXPECT_EQ(d["hasRead"], true);
    EXPECT_EQ(d["lastChapterId"], last);
    EXPECT_EQ(d["lastReadAt"], "2025-05-06 07:08:09");
  }
}

TEST_F(BookAppTest, DetailStateForReaderAndGuestAndMissingBooks) {
  const auto book = Book("xr-detail");
  // The missing date must come back as an empty text. The hot flag is set although the page has no
  // isHot key, as the key list below shows.
  Exec("UPDATE books SET updated_at = NULL, is_hot = 1 WHERE id = ?", {book});
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 0)", {reader_id_, book});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?)", {reader_id_, book});

  auto res = Detail(book, reader_);
  ASSERT_EQ(res.json["code"], 0) << res.body;
  const auto ordered = nlohmann::ordered_json::parse(res.body)["data"];
  // Compared with a list item, the page lacks latestChapterId and isHot and adds hasRead,
  // readProgress, lastChapterId and lastReadAt.
  EXPECT_EQ(KeysInOrder(ordered), (std::vector<std::string>{"id",
                                                            "coverUrl",
                                                            "rating",
                                                            "title",
                                                            "description",
                                                            "authorId",
                                                            "author",
                                                            "isFeatured",
                                                            "language",
                                                            "categoryId",
                                                            "category",
                                                            "status",
                                                            "wordsCount",
                                                            "chaptersCount",
                                                            "readCount",
                                                            "currentReaders",
                                                            "tags",
                                                            "isRecommended",
                                                            "hasRated",
                                                            "myRating",
                                                            "hasRead",
                                                            "readProgress",
                                                            "lastChapterId",
                                                            "lastReadAt",
                                                            "isInBookshelf",
                                                            "createdAt",
                                                            "updatedAt"}));
  const auto& d = res.json["data"];
  EXPECT_EQ(d["hasRated"], false);  // a score of 0 is no rating on the detail page
  EXPECT_EQ(d["myRating"], 0);
  EXPECT_EQ(d["isInBookshelf"], true);
  EXPECT_EQ(d["hasRead"], false);
  // Without a history row the time is an empty text, not null.
  EXPECT_EQ(d["lastReadAt"], "");
  EXPECT_EQ(d["updatedAt"], "");
  // A date with time such as "2025-05-06 07:08:09" has 19 characters. The value itself depends on
  // the clock, so only its length is checked.
  EXPECT_EQ(d["createdAt"].get<std::string>().size(), 19u);

  // Changes the same row from 0 to a real score, so hasRated follows the score and not the
  // presence of a row.
  Exec("UPDATE book_ratings SET score = 6.5 WHERE user_id = ? AND book_id = ?", {reader_id_, book});
  auto rated = Detail(book, reader_);
  EXPECT_EQ(rated.json["data"]["hasRated"], true);
  EXPECT_EQ(rated.json["data"]["myRating"], 6.5);

  // The rating and shelf rows still exist; without a token they must not show.
  auto guest = Detail(book);
  ASSERT_EQ(guest.json["code"], 0) << guest.body;
  EXPECT_EQ(guest.json["data"]["hasRated"], false);
  EXPECT_EQ(guest.json["data"]["isInBookshelf"], false);
  EXPECT_EQ(guest.json["data"]["readProgress"], 0);

  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {book});
  // A soft-deleted book and an id that was never used must be answered alike.
  for (std::int64_t id : {book, book + 1000}) {
    auto missing = Detail(id, reader_);
    EXPECT_EQ(missing.json["code"], 1003) << missing.body;
    EXPECT_EQ(missing.json["message"], "Book not found");
  }
  // For an id of 0 only failure is required, not a particular code.
  EXPECT_NE(Detail(0).json["code"], 0);
}

TEST_F(BookAppTest, RateChecksBoundsAndKeepsTheAverageOfTheRows) {
  const auto book = Book("xr-rate");
  // The bounds are inclusive: 10 is accepted further down, while 10.01 is refused, and so is 0.5,
  // just under 1. None of the refused values may leave a row.
  for (double bad : {0.5, 11.0, 0.0, -3.0, 10.01}) {
    auto res = Rate(book, bad, reader_);
    EXPECT_EQ(res.json["code"], 2) << bad << ": " << res.body;
    EXPECT_EQ(res.json["message"], "Rating is invalid, must be between 1-10") << bad;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_ratings WHERE book_id = ?", {book}), 0);
  // The rating is within bounds here, so the answer is about the book.
  auto missing = Rate(book + 1000, 5, reader_);
  EXPECT_EQ(missing.json["code"], 1003) << missing.body;

  auto ten = Rate(book, 10, reader_);
  ASSERT_EQ(ten.json["code"], 0) << ten.body;
  EXPECT_EQ(ten.json["data"]["success"], true);
  EXPECT_DOUBLE_EQ(StoredRating(book), 10);

  const auto second = ReaderToken("xr-second@example.com");
  // The reader's 8 replaces the earlier 10. With the second reader's 5 the average is (8 + 5) / 2
  // = 6.5; if the 10 had stayed as a row of its own it would be about 7.67.
  ASSERT_EQ(Rate(book, 8, reader_).json["code"], 0);
  ASSERT_EQ(Rate(book, 5, second).json["code"], 0);
  EXPECT_DOUBLE_EQ(StoredRating(book), 6.5);
  ASSERT_EQ(Rate(book, 2, reader_).json["code"], 0);
  // Rating again moves the average both ways: (2 + 5) / 2 = 3.5, with the row count still 2.
  EXPECT_DOUBLE_EQ(StoredRating(book), 3.5);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_ratings WHERE book_id = ?", {book}), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_ratings WHERE book_id = ? AND user_id = ?",
                   {book, reader_id_}),
            1);
  // Fractions are kept unrounded.
  ASSERT_EQ(Rate(book, 7.25, second).json["code"], 0);
  // (2 + 7.25) / 2 = 4.625, so rounding to one or two decimals would fail here.
  EXPECT_DOUBLE_EQ(StoredRating(book), 4.625);

  // Guests cannot rate; an administrator has no reader account to rate with.
  EXPECT_NE(Client().Post("/book/app/rate", {{"bookId", book}, {"rating", 5}}).json["code"], 0);
  // The administrator's token is accepted as such, so the refusal names the missing user id
  // instead of a missing permission.
  auto admin = Rate(book, 5, AdminToken());
  EXPECT_EQ(admin.json["code"], 2) << admin.body;
  EXPECT_EQ(admin.json["message"], "User ID cannot be empty");
}

TEST_F(BookAppTest, ConcurrentRatersKeepOneRowEachAndAnExactAverage) {
  const auto book = Book("xr-race");
  std::vector<std::string> tokens;
  // The readers sign in before the threads start, so the threads only read this vector and the
  // race is between the ratings alone.
  for (int i = 0; i < 20; ++i) {
    tokens.push_back(ReaderToken("xr-rater-" + std::to_string(i) + "@example.com"));
  }
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      // Every reader a different score, 1 to 9.55.
      const double score = std::min(10.0, 1 + 0.45 * i);
      if (Rate(book, score, tokens[static_cast<std::size_t>(i)]).json["code"] == 0) ++ok;
    });
  }
  // The threads use local variables by reference, so they must end before the counts are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_ratings WHERE book_id = ?", {book}), 20);
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT user_id) FROM book_ratings WHERE book_id = ?", {book}),
            20);
  // The average is taken from the rows themselves. A rater whose update was computed without
  // another's row would leave the stored rating different from it. The small tolerance allows for
  // floating-point arithmetic.
  auto avg = State().database->Execute("SELECT AVG(score) AS a FROM book_ratings WHERE book_id = ?",
                                       {book});
  ASSERT_TRUE(avg && avg->rows.size() == 1);
  EXPECT_NEAR(StoredRating(book), avg->rows[0].Float("a"), 1e-9);

  // One reader rating the same book many times at once keeps one row, and the book's rating
  // is that row's score averaged with the others.
  threads.clear();
  for (int i = 0; i < 20; ++i) {
    // Sends the scores 1 to 10 twice for a reader who already has a row, so the count must stay
    // 20. Which score is stored last is not fixed, so the result is compared with the rows'
    // average instead of a number. Single answers are not checked.
    threads.emplace_back([&, i] { (void)Rate(book, 1 + (i % 10), tokens[0]); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_ratings WHERE book_id = ?", {book}), 20);
  auto after = State().database->Execute(
      "SELECT AVG(score) AS a FROM book_ratings WHERE book_id = ?", {book});
  ASSERT_TRUE(after && after->rows.size() == 1);
  EXPECT_NEAR(StoredRating(book), after->rows[0].Float("a"), 1e-9);
}

TEST_F(BookAppTest, MyBooksByTypeWithDeletedBooksCountedButAbsent) {
  const auto reading = Book("xr-reading");
  const auto finished = Book("xr-finished");
  const auto finished2 = Book("xr-finished-two");
  const auto gone = Book("xr-gone-shelf");
  // The percentage is cut, not rounded: 12.7 is answered as 12, and the 99.9 of the next row as
  // 99, so an unfinished percentage never shows as 100.
  Exec(
      "INSERT INTO bookshelves (user_id, book_id, last_read_percent, last_read_at, read_status) "
      "VALUES (?, ?, 12.7, '2025-02-02 10:00:00', 1)",
      {reader_id_, reading});
  Exec(
      "INSERT INTO bookshelves (user_id, book_id, last_read_percent, last_read_at, read_status) "
      "VALUES (?, ?, 99.9, '2025-02-03 10:00:00', 2)",
      {reader_id_, finished});
  // Leaves last_read_at out, which the answer must turn into an empty text.
  Exec(
      "INSERT INTO bookshelves (user_id, book_id, last_read_percent, read_status) "
      "VALUES (?, ?, 100, 2)",
      {reader_id_, finished2});
  Exec(
      "INSERT INTO bookshelves (user_id, book_id, last_read_percent, read_status) "
      "VALUES (?, ?, 50, 2)",
      {reader_id_, gone});
  // Only the book is deleted; its shelf row with 50 percent stays and goes on counting in the
  // totals below.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 9)",
       {reader_id_, finished});

  // Type 1 selects the shelf rows with read_status 1, of which there is one.
  auto one = Mine("type=1");
  ASSERT_EQ(one.json["code"], 0) << one.body;
  EXPECT_EQ(one.json["data"]["total"], 1);
  ASSERT_EQ(one.json["data"]["list"].size(), 1u);
  const auto first = nlohmann::ordered_json::parse(one.body)["data"]["list"][0];
  EXPECT_EQ(KeysInOrder(first),
            (std::vector<std::string>{"id", "title", "coverUrl", "description", "progress",
                                      "isInShelf", "lastReadAt", "status", "authorId", "categoryId",
                                      "rating", "hasRated", "myRating"}));
  EXPECT_EQ(first["progress"], 12);
  EXPECT_EQ(first["isInShelf"], true);
  EXPECT_EQ(first["lastReadAt"], "2025-02-02 10:00:00");
  EXPECT_EQ(first["hasRated"], false);

  auto two = Mine("type=2&sort=" + Q("last_read_percent desc"));
  ASSERT_EQ(two.json["code"], 0) << two.body;
  EXPECT_EQ(two.json["data"]["total"], 3);  // the soft-deleted book's shelf row counts
  const auto& list = two.json["data"]["list"];
  ASSERT_EQ(list.size(), 2u);
  // Goes by id instead of position, so this part holds in either order; the order is checked below
  // with one item per page.
  for (const auto& item : list) {
    EXPECT_EQ(item["isInShelf"], true);
    if (item["id"] == finished) {
      EXPECT_EQ(item["progress"], 99);
      EXPECT_EQ(item["hasRated"], true);
      EXPECT_EQ(item["myRating"], 9);
    } else {
      EXPECT_EQ(item["id"], finished2);
      EXPECT_EQ(item["progress"], 100);
      EXPECT_EQ(item["lastReadAt"], "");
      EXPECT_EQ(item["hasRated"], false);
    }
  }
  // The page is chosen by the sort on the shelf's columns; other texts count as absent.
  auto top = Mine("type=2&size=1&sort=" + Q("last_read_percent desc"));
  EXPECT_EQ(top.json["data"]["total"], 3);
  ASSERT_EQ(top.json["data"]["list"].size(), 1u) << top.body;
  EXPECT_EQ(top.json["data"]["list"][0]["id"], finished2);
  // Ascending, the deleted book's row comes first and fills the page of one, and it is then left
  // out. The page is cut from the shelf rows before missing books are dropped, so a page can be
  // empty while the total is 3.
  auto low = Mine("type=2&size=1&sort=" + Q("last_read_percent asc"));
  EXPECT_EQ(low.json["data"]["total"], 3);
  EXPECT_TRUE(low.json["data"]["list"].is_null()) << low.body;  // its one entry's book is gone
  // The second row in ascending order is the 99.9 one, which shows that the deleted book kept its
  // place on the first page.
  auto next = Mine("type=2&size=1&page=2&sort=" + Q("last_read_percent asc"));
  ASSERT_EQ(next.json["data"]["list"].size(), 1u) << next.body;
  EXPECT_EQ(next.json["data"]["list"][0]["id"], finished);
  // A sort can be valid for another list and still be unknown here: title orders the browsing list
  // and read_at the history, but neither is accepted for the shelf. A lone blank counts as absent
  // too.
  for (const std::string bad :
       {"title%20desc", "read_at%20desc", "last_read_percent%20up", "%20"}) {
    auto res = Mine("type=2&sort=" + bad);
    ASSERT_EQ(res.json["code"], 0) << bad << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], 3) << bad;
  }

  auto refused = Mine("type=1&size=-1");
  EXPECT_EQ(refused.json["code"], 2) << refused.body;
  EXPECT_EQ(refused.json["message"], "Bookshelf query failed");

  // Unlike an unknown sort, a type outside the range is an error and not a default.
  auto invalid = Mine("type=4");
  EXPECT_EQ(invalid.json["code"], 2) << invalid.body;
  EXPECT_EQ(invalid.json["message"], "Type parameter is invalid, must be 1-3");
  auto admin = Client().Get("/book/app/my-books?type=1", Bearer(AdminToken()));
  EXPECT_EQ(admin.json["message"], "User ID cannot be empty") << admin.body;
}

TEST_F(BookAppTest, MyBooksHistoryNewestFirstWithShelfState) {
  const auto old_book = Book("xr-old");
  const auto new_book = Book("xr-new");
  const auto mid_book = Book("xr-mid");
  const auto c_old = Chapter(old_book);
  const auto c_new = Chapter(new_book);
  const auto c_mid = Chapter(mid_book);
  // The rows are written in the order old, new, mid, so neither insertion order nor its reverse
  // gives the expected order by time: new, mid, old.
  Exec(
      "INSERT INTO user_read_history (user_id, book_id, chapter_id, read_at) VALUES "
      "(?, ?, ?, '2025-01-01 00:00:00'), (?, ?, ?, '2025-03-01 00:00:00'), "
      "(?, ?, ?, '2025-02-01 00:00:00')",
      {reader_id_, old_book, c_old, reader_id_, new_book, c_new, reader_id_, mid_book, c_mid});
  // Only the middle book is on the shelf. Its 40 percent must not reach the history, where
  // progress is 0.
  Exec(
      "INSERT INTO bookshelves (user_id, book_id, last_read_percent, read_status) "
      "VALUES (?, ?, 40, 1)",
      {reader_id_, mid_book});

  struct Case {
    std::string query;
    std::int64_t expected_id;
    std::string read_at;
  };
  // With one item per page, each case shows which row comes first. Only read_at is accepted as a
  // sort and ascending order brings the oldest book up. A sort by title or percentage, or one with
  // a trailing comma, is ignored, so the newest book is first again.
  for (const Case& c : std::vector<Case>{
           {"type=3&size=1", new_book, "2025-03-01 00:00:00"},
           {"type=3&size=1&page=2", mid_book, "2025-02-01 00:00:00"},
           {"type=3&size=1&sort=" + Q("read_at asc"), old_book, "2025-01-01 00:00:00"},
           {"type=3&size=1&sort=" + Q("title asc"), new_book, "2025-03-01 00:00:00"},
           {"type=3&size=1&sort=" + Q("last_read_percent desc"), new_book, "2025-03-01 00:00:00"},
           {"type=3&size=1&sort=read_at%20asc,", new_book, "2025-03-01 00:00:00"}}) {
    auto res = Mine(c.query);
    ASSERT_EQ(res.json["code"], 0) << c.query << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], 3) << c.query;
    ASSERT_EQ(res.json["data"]["list"].size(), 1u) << c.query;
    EXPECT_EQ(res.json["data"]["list"][0]["id"], c.expected_id) << c.query;
    EXPECT_EQ(res.json["data"]["list"][0]["lastReadAt"], c.read_at) << c.query;
    // This includes the second page, whose book has 40 percent on the shelf.
    EXPECT_EQ(res.json["data"]["list"][0]["progress"], 0) << c.query;
  }
  auto all = Mine("type=3");
  ASSERT_EQ(all.json["data"]["list"].size(), 3u);
  for (const auto& item : all.json["data"]["list"]) {
    EXPECT_EQ(item["isInShelf"], item["id"] == mid_book) << item.dump();
  }
  // A negative size makes the read fail, and the message differs from that of the shelf types, so
  // the two queries can be told apart.
  auto refused = Mine("type=3&size=-1");
  EXPECT_EQ(refused.json["code"], 2) << refused.body;
  EXPECT_EQ(refused.json["message"], "History query failed");
  // A reader without any history gets a successful answer with a total of 0 and a null list, not
  // an error.
  auto empty =
      Client().Get("/book/app/my-books?type=3", Bearer(ReaderToken("xr-nobody@example.com")));
  ASSERT_EQ(empty.json["code"], 0) << empty.body;
  EXPECT_EQ(empty.json["data"]["total"], 0);
  EXPECT_TRUE(empty.json["data"]["list"].is_null());
}

}  // namespace
}  // namespace api_test
