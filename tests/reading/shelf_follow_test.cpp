// The bookshelf, the reading history and follows of authors: one row per pair under races,
// the counters of follows, and callers without a reader account.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "internal/service/registry.h"
#include "tests/reading/reading_env.h"

namespace reading_test {
namespace {

using nlohmann::json;

// The query sets no condition on a deletion mark, so the counts after a removal hold only if the
// row really leaves the table.
std::int64_t ShelfRows(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM bookshelves WHERE user_id = ?", {user});
}

TEST(Bookshelf, AddRemoveAndTheirRefusals) {
  const Reader r = MakeReader("shelf-basic@example.com");
  const std::int64_t book = api_test::MakeBook(1, "shelf-basic-book");
  auto added = Client().Post("/book/shelf/add", {{"bookId", book}}, r.auth);
  ASSERT_EQ(added.json["code"], 0) << added.body;
  // The request carries just a book id, so the status of 1 comes from the server.
  EXPECT_EQ(
      Scalar("SELECT read_status FROM bookshelves WHERE user_id = ? AND book_id = ?", {r.id, book}),
      1);
  auto twice = Client().Post("/book/shelf/add", {{"bookId", book}}, r.auth);
  EXPECT_EQ(twice.json["code"], 4) << twice.body;
  EXPECT_EQ(twice.json["message"], "Book already in bookshelf");
  // Any book id is accepted.
  EXPECT_EQ(Client().Post("/book/shelf/add", {{"bookId", 5}}, r.auth).json["code"], 0);
  // The made book and id 5 make two rows; the refused repeat added none.
  EXPECT_EQ(ShelfRows(r.id), 2);

  // Id 6 was never added. An id that is not on the shelf does not fail the call, and the count
  // drops by one, from 2 to 1.
  auto removed = Client().Post("/book/shelf/remove", {{"bookIds", {5, 6}}}, r.auth);
  EXPECT_EQ(removed.json["code"], 0) << removed.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM bookshelves WHERE user_id = ? AND book_id = 5", {r.id}),
            0);
  EXPECT_EQ(ShelfRows(r.id), 1);
  // An empty list must be refused and must not be read as "remove everything", so the remaining
  // row has to survive it.
  auto empty = Client().Post("/book/shelf/remove", {{"bookIds", json::array()}}, r.auth);
  EXPECT_NE(empty.json["code"], 0) << empty.body;
  EXPECT_EQ(ShelfRows(r.id), 1);

  // A caller with no reader id: an administrator's token reaches the route but names no reader.
  const auto admin = Bearer(api_test::AdminToken("shelf-admin"));
  for (const auto& [path, body] :
       {std::pair<std::string, json>{"/book/shelf/add", {{"bookId", book}}},
        std::pair<std::string, json>{"/book/shelf/remove", {{"bookIds", {book}}}}}) {
    auto res = Client().Post(path, body, admin);
    EXPECT_EQ(res.json["code"], 5) << path << ": " << res.body;
    EXPECT_EQ(res.json["message"], "User not logged in") << path;
  }
}

TEST(Bookshelf, ParallelAddsOfOneBookKeepOneRow) {
  const Reader r = MakeReader("shelf-race@example.com");
  const std::int64_t book = api_test::MakeBook(1, "shelf-race-book");
  // The lambda ignores its index, so the 20 requests are identical and compete for the same reader
  // and book.
  auto answers = AllAtOnce(20, [&](int) {
    return Client().Post("/book/shelf/add", {{"bookId", book}}, r.auth);
  });
  int added = 0;
  for (const auto& res : answers) {
    if (res.json["code"] == 0) {
      ++added;
    } else {
      // A request that loses the race must get the same refusal as a plain repeat; a raw database
      // error in the answer would fail here.
      EXPECT_EQ(res.json["message"], "Book already in bookshelf") << res.body;
    }
  }
  // The two checks catch different failures: two callers both told they succeeded, and a second
  // row behind a single success.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(ShelfRows(r.id), 1);
  // The audit sets up the process's logger anew, so it runs after AllAtOnce has collected the last
  // response and no request is in flight.
  LedgerAudit();
}

// The route no built-in rule admits, opened by the stored policy row of this binary.
TEST(ReadHistory, RemoveClearsHistoryOnlyAndKeepsShelfAndRecords) {
  const Reader r = MakeReader("history-remove@example.com");
  const std::int64_t book = api_test::MakeBook(1, "history-remove-book");
  const std::int64_t chapter = MakeChapter(book, "h1", 1);
  ASSERT_EQ(Client().Post("/book/shelf/add", {{"bookId", book}}, r.auth).json["code"], 0);
  // The extra braces around the chapter make a JSON array with one object in it. This report
  // leaves the row in user_read_records that is counted after the removal.
  ASSERT_EQ(
      Client()
          .Post("/chapter/app/progress",
                {{"bookId", book}, {"chapters", {{{"chapterId", chapter}, {"progress", 50}}}}},
                r.auth)
          .json["code"],
      0);
  // 424242 stands for a book the reader never opened; an id without history must not fail the rest
  // of the list.
  auto removed = Client().Post("/book/history/remove", {{"bookIds", {book, 424242}}}, r.auth);
  EXPECT_EQ(removed.json["code"], 0) << removed.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_history WHERE user_id = ?", {r.id}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_read_records WHERE user_id = ?", {r.id}), 1);
  EXPECT_EQ(ShelfRows(r.id), 1);

  // No reader id behind the call: the service refuses it.
  auto admin = Client().Post("/book/history/remove", {{"bookIds", {book}}},
                             Bearer(api_test::AdminToken("history-admin")));
  // This refusal has code 4 and its own message, while the shelf routes answer 5 to the same kind
  // of caller.
  EXPECT_EQ(admin.json["code"], 4) << admin.body;
  EXPECT_EQ(admin.json["message"], "User ID or Book IDs is invalid");
  // Without a token the route stays closed.
  EXPECT_EQ(Client().Post("/book/history/remove", {{"bookIds", {book}}}).json["code"], 7);
}

// The defaulted comparison covers the three fields together, so one EXPECT_EQ shows whether the
// counters and the row moved in step.
struct Counters {
  std::int64_t followers = 0;
  std::int64_t attention = 0;
  std::int64_t rows = 0;
  bool operator==(const Counters&) const = default;
};
// These are three separate queries, so the values belong together only while no follow is running.
// The author is read without regard to deleted_at, which lets the test below read the count of a
// deleted author.
Counters CountersOf(std::int64_t user, std::int64_t author) {
  return {Scalar("SELECT follower_count FROM authors WHERE id = ?", {author}),
          Scalar("SELECT attention_count FROM users WHERE id = ?", {user}),
          Scalar("SELECT COUNT(*) FROM user_follow_authors WHERE user_id = ? AND author_id = ?",
                 {user, author})};
}

test_support::HttpResponse Follow(const Reader& r, std::int64_t author, const char* path) {
  return Client().Post(path, {{"authorId", author}}, r.auth);
}

TEST(Follows, FollowAndUnfollowMoveBothCountersByOne) {
  const Reader r = MakeReader("follow-basic@example.com");
  const auto writer = api_test::AuthorAccount("follow-basic-author@example.com");
  const std::int64_t author = writer.author_id;
  // The two counters are compared with this starting point, not with fixed numbers. The row count
  // needs no such base, because a new reader and a new author have no row yet.
  const Counters before = CountersOf(r.id, author);

  struct Step {
    const char* what;
    const char* path;
    int code;
    const char* message;
    int moved;  // how far both counters (and the row count) moved from `before`
  };
  // The order matters: each step starts from the state the one before it left. `moved` is the
  // distance from `before`, not the change made by the step, so "follow again" expects 1 although
  // it changes nothing.
  const Step steps[] = {
      {"unfollow before any follow", "/author/unfollow", 1003, "Follow record not found", 0},
      {"follow", "/author/follow", 0, "Operation successful", 1},
      {"follow again", "/author/follow", 4, "Already followed this author", 1},
      {"unfollow", "/author/unfollow", 0, "Operation successful", 0},
      {"unfollow again", "/author/unfollow", 1003, "Follow record not found", 0},
  };
  for (const Step& s : steps) {
    auto res = Follow(r, author, s.path);
    EXPECT_EQ(res.json["code"], s.code) << s.what << ": " << res.body;
    EXPECT_EQ(res.json["message"], s.message) << s.what;
    EXPECT_EQ(CountersOf(r.id, author),
              (Counters{before.followers + s.moved, before.attention + s.moved, s.moved}))
        << s.what;
  }

  // A zero id is refused as invalid with code 4, not looked up and reported as a missing record
  // with 1003.
  auto zero = Follow(r, 0, "/author/unfollow");
  EXPECT_EQ(zero.json["code"], 4) << zero.body;
  EXPECT_EQ(zero.json["message"], "User ID or Author ID is invalid");

  // An id that names no live author: the row and the reader's count, no author changes.
  Exec("UPDATE authors SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {author});
  auto gone = Follow(r, author, "/author/follow");
  EXPECT_EQ(gone.json["code"], 0) << gone.body;
  // The steps ended with no follow, so this call adds the row and raises the reader's count by 1,
  // while follower_count stays where it began.
  EXPECT_EQ(CountersOf(r.id, author), (Counters{before.followers, before.attention + 1, 1}));
  // The author is live again for the calls below, so their refusals come from the caller and not
  // from the author.
  Exec("UPDATE authors SET deleted_at = NULL WHERE id = ?", {author});

  const auto admin = Bearer(api_test::AdminToken("follow-admin"));
  for (const char* path : {"/author/follow", "/author/unfollow"}) {
    auto res = Client().Post(path, {{"authorId", author}}, admin);
    EXPECT_EQ(res.json["code"], 5) << path << ": " << res.body;
  }
  // Code 7 is for a call without a token; the administrator above has one and gets 5 for naming no
  // reader.
  EXPECT_EQ(Client().Post("/author/follow", {{"authorId", author}}).json["code"], 7);
}

TEST(Follows, ParallelFollowsOfOnePairKeepOneRowAndOneCount) {
  const Reader r = MakeReader("follow-race@example.com");
  const auto writer = api_test::AuthorAccount("follow-race-author@example.com");
  const Counters before = CountersOf(r.id, writer.author_id);
  auto answers = AllAtOnce(20, [&](int) { return Follow(r, writer.author_id, "/author/follow"); });
  int followed = 0;
  for (const auto& res : answers) {
    if (res.json["code"] == 0) {
      ++followed;
    } else {
      EXPECT_EQ(res.json["message"], "Already followed this author") << res.body;
    }
  }
  EXPECT_EQ(followed, 1);
  // A single row does not prove single counting: a losing request that raised a counter before
  // being refused would show up here.
  EXPECT_EQ(CountersOf(r.id, writer.author_id),
            (Counters{before.followers + 1, before.attention + 1, 1}));
  LedgerAudit();
}

// The list has no route: callers in process. Conditions only where non-zero, paging as the
// other lists.
TEST(Follows, ListFiltersByReaderAndAuthor) {
  const Reader r = MakeReader("follow-list@example.com");
  const auto first = api_test::AuthorAccount("follow-list-a@example.com");
  const auto second = api_test::AuthorAccount("follow-list-b@example.com");
  for (const auto& a : {first, second}) {
    ASSERT_EQ(Follow(r, a.author_id, "/author/follow").json["code"], 0);
  }
  const auto& follows = State().app->services().UserFollowAuthor();
  const fw::Ctx ctx = api_test::Db();
  // Page and size 0 must still give a usable page holding both follows, and the author id of 0
  // sets no condition.
  auto mine = follows.List(ctx, {.Page = 0, .Size = 0, .UserId = r.id, .AuthorId = 0});
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->Total, 2);
  EXPECT_EQ(mine->List.size(), 2u);
  // With one item a page, page 2 holds the second follow; Total still counts both, since it
  // ignores paging.
  auto one = follows.List(ctx, {.Page = 2, .Size = 1, .UserId = r.id, .AuthorId = 0});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->Total, 2);
  EXPECT_EQ(one->List.size(), 1u);
  // Both conditions apply together, which narrows the reader's two follows to one.
  auto pair =
      follows.List(ctx, {.Page = 1, .Size = 10, .UserId = r.id, .AuthorId = second.author_id});
  ASSERT_TRUE(pair.has_value());
  ASSERT_EQ(pair->List.size(), 1u);
  EXPECT_EQ(pair->List[0].UserId, r.id);
  EXPECT_EQ(pair->List[0].AuthorId, second.author_id);
  // No match is a successful answer with a total of 0, not an error.
  auto none = follows.List(ctx, {.Page = 1, .Size = 10, .UserId = r.id, .AuthorId = 987654});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Total, 0);
  EXPECT_TRUE(none->List.empty());
}

}  // namespace
}  // namespace reading_test
