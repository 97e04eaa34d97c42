// Authors: back-office creation (existing and new accounts), edit, review, deletion with its
// cascade, the reader's application, the public page, the author's own facts and the list.
#include <gtest/gtest.h>

#include <vector>

#include "tests/api/catalogue_fixtures.h"
#include "tests/support/race.h"
#include "utility/password/password.h"

namespace api_test {
namespace {

// Fixture for the tests of the author routes. Tests prepare rows through helpers or plain SQL,
// call a route over HTTP, then read the tables back, so both the answer and the stored effect are
// checked. Refusals arrive as a code in the JSON body: 4 for an account that already has an
// author, 51 for a bad field, 1003 for an author that is absent or deleted.
class AuthorTest : public ::testing::Test {
 protected:
  // Several tests count whole tables or expect exact list totals, which holds only if no author,
  // book or follow rows are left from an earlier test. Accounts get no such promise, so tests
  // compare user counts before and after or filter by id.
  void SetUp() override { ClearCatalogue(); }
  // Creates an author the back-office way and hands back the raw response, so the same call serves
  // expected successes and refusals. It changes nothing in the fixture, which lets the race test
  // call it from many requests at once.
  test_support::HttpResponse Create(std::int64_t user_id, const std::string& pen,
                                    int status = 1) const {
    return Client().Post("/author", {{"userId", user_id}, {"penName", pen}, {"status", status}},
                         Bearer(admin_));
  }
  // Parses the body a second time because nlohmann::json sorts object keys, while ordered_json
  // keeps them as sent. Checks with KeysInOrder need this form; value checks can use res.json.
  static nlohmann::ordered_json Ordered(const test_support::HttpResponse& res) {
    return nlohmann::ordered_json::parse(res.body);
  }
  // Initialised while the fixture is constructed, before SetUp runs, so the token must stay valid
  // through ClearCatalogue.
  std::string admin_ = AdminToken();
};

TEST_F(AuthorTest, CreateBindsAnExistingAccountWithoutMakingOne) {
  const auto user = RegisterReader("author-bind@example.com");
  // Counted after the registration, so any difference later can only come from the create call.
  const auto users = Scalar("SELECT COUNT(*) FROM users");
  // Status 3 differs from the helper's default of 1, so the check below proves that the requested
  // status is stored.
  auto res = Create(user, "Bound", 3);
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users"), users);
  EXPECT_EQ(Scalar("SELECT status FROM authors WHERE user_id = ? AND deleted_at IS NULL", {user}),
            3);
}

TEST_F(AuthorTest, CreateForUnknownAccountsMakesAccountsWithoutEmail) {
  // The test relies on no account holding this id; the last check confirms that the request did
  // not create one under it either.
  const std::int64_t unknown = 987654321;
  // Twice: accounts without an e-mail must not collide on the live e-mail key.
  for (const std::string pen : {"Nameless One", "Nameless Two"}) {
    auto res = Create(unknown, pen);
    ASSERT_EQ(res.json["code"], 0) << pen << ": " << res.body;
    // The new account's id is not known in advance, so the pen name leads to the author row and
    // the join leads on to its account.
    auto rows = State().database->Execute(
        "SELECT u.id, u.email, u.password_hash, a.user_id FROM users u "
        "JOIN authors a ON a.user_id = u.id AND a.deleted_at IS NULL WHERE a.pen_name = ?",
        {pen});
    ASSERT_TRUE(rows && rows->rows.size() == 1) << pen;
    const auto& row = rows->rows[0];
    EXPECT_NE(row.Int("user_id"), unknown);  // the new account's id, not the request's
    EXPECT_EQ(row.Text("email"), "");
    // The column holds a hash, so the fixed initial password is checked through Verify and not by
    // comparing text.
    EXPECT_TRUE(password::Verify(kAuthorPassword, row.Text("password_hash")));
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users WHERE username LIKE 'Nameless%'"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users WHERE id = ?", {unknown}), 0);
}

// Covers each status an author row takes in these tests, including the 0 that an edit without a
// status writes. Both ways of becoming an author must refuse: creation by an administrator and the
// reader's own application.
TEST_F(AuthorTest, CreateAndApplyRefuseAnAccountWithAnAuthorRowInAnyStatus) {
  for (int status : {1, 2, 3, 0}) {
    const auto email = "taken" + std::to_string(status) + "@example.com";
    const auto token = ReaderToken(email);
    const auto user = RegisterReader(email);
    // A real delete, not a soft one: the final count has no deleted_at filter, so even a
    // soft-deleted leftover would make it exceed 1.
    Exec("DELETE FROM authors WHERE user_id = ?", {user});
    MakeAuthor(user, status);
    auto created = Create(user, "Again");
    EXPECT_EQ(created.json["code"], 4) << status << ": " << created.body;
    EXPECT_EQ(created.json["message"], "User already has an author profile");
    auto applied = Client().Post("/author/apply", {{"penName", "Again"}}, Bearer(token));
    EXPECT_EQ(applied.json["code"], 4) << status << ": " << applied.body;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM authors WHERE user_id = ?", {user}), 1);
  }
}

// Twenty requests compete for one account. A check followed by an insert would not be enough,
// since two requests could both pass the check before either inserts. One request has to win, and
// the losers must get the same code 4 and message as in the sequential case.
TEST_F(AuthorTest, ConcurrentCreateAndApplyLeaveOneLiveAuthor) {
  const auto token = ReaderToken("author-race@example.com");
  const auto user = RegisterReader("author-race@example.com");
  // Half of them create the author in the back office, half apply as the reader.
  const auto claim = [&](int i) {
    return i % 2 == 0 ? Create(user, "Racer " + std::to_string(i))
                      : Client().Post("/author/apply", {{"penName", "Racer"}}, Bearer(token));
  };
  test_support::ExpectOneWinner(test_support::RunAtOnce(20, claim), 4,
                                "User already has an author profile");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM authors WHERE user_id = ? AND deleted_at IS NULL", {user}),
            1);
}

TEST_F(AuthorTest, ApplyWithEmptyBodyWaitsForReviewWithTheFixedMessage) {
  const auto token = ReaderToken("author-apply@example.com");
  const auto user = RegisterReader("author-apply@example.com");
  auto headers = Bearer(token);
  // Asks for Chinese on purpose: the message expected below is still the English text, so it does
  // not follow the request's language.
  headers.emplace_back("Accept-Language", "zh-CN");
  auto res = Client().Post("/author/apply", nlohmann::json::object(), headers);
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(KeysInOrder(Ordered(res)["data"]), (std::vector<std::string>{"success", "msg"}));
  EXPECT_EQ(res.json["data"]["msg"], "Please wait patiently for the management review");
  auto row = State().database->Execute(
      "SELECT pen_name, bio, status FROM authors WHERE user_id = ? AND deleted_at IS NULL", {user});
  ASSERT_TRUE(row && row->rows.size() == 1);
  EXPECT_EQ(row->rows[0].Text("pen_name"), "");
  EXPECT_EQ(row->rows[0].Text("bio"), "");
  // Status 2 is the waiting state. The reader cannot skip it, while creation by an administrator
  // stores the status it is given.
  EXPECT_EQ(row->rows[0].Int("status"), 2);
}

TEST_F(AuthorTest, EditWritesAllThreeColumnsAndReviewSetsTheStatus) {
  const auto user = RegisterReader("author-edit@example.com");
  MakeAuthor(user, 1);
  const auto id = AuthorIdOf(user);
  // Gives the row a bio that the edit leaves out. Finding it empty afterwards shows that an edit
  // overwrites absent fields instead of keeping them.
  Exec("UPDATE authors SET bio = 'old bio' WHERE id = ?", {id});

  auto edit = Client().Put("/author", {{"id", id}, {"penName", "Renamed"}}, Bearer(admin_));
  ASSERT_EQ(edit.json["code"], 0) << edit.body;
  auto row =
      State().database->Execute("SELECT pen_name, bio, status FROM authors WHERE id = ?", {id});
  ASSERT_TRUE(row && row->rows.size() == 1);
  EXPECT_EQ(row->rows[0].Text("pen_name"), "Renamed");
  EXPECT_EQ(row->rows[0].Text("bio"), "");
  EXPECT_EQ(row->rows[0].Int("status"), 0);  // an absent status writes 0

  struct Case {
    nlohmann::json body;
    int code;
    std::int64_t status;  // afterwards
  };
  // The cases share one row and depend on their order. It starts at 0 from the edit above, stays 0
  // through the two refusals, becomes 3, then 1. The last case names an unknown author, so the row
  // must still read 1.
  const std::vector<Case> cases = {
      {{{"authorId", id}, {"status", 2}}, 51, 0},  // only 1 or 3
      {{{"authorId", id}}, 51, 0},
      {{{"authorId", id}, {"status", 3}}, 0, 3},
      {{{"authorId", id}, {"status", 1}}, 0, 1},  // a rejected author can be approved
      {{{"authorId", 99999999}, {"status", 1}}, 1003, 1},
  };
  for (const auto& c : cases) {
    auto res = Client().Post("/author/review", c.body, Bearer(admin_));
    EXPECT_EQ(res.json["code"], c.code) << c.body.dump() << ": " << res.body;
    EXPECT_EQ(Scalar("SELECT status FROM authors WHERE id = ?", {id}), c.status);
  }
  auto missing = Client().Put("/author", {{"id", 99999999}, {"penName", "X"}}, Bearer(admin_));
  EXPECT_EQ(missing.json["code"], 1003);
  EXPECT_EQ(missing.json["message"], "Author not found");
}

TEST_F(AuthorTest, DeleteRemovesTheAuthorsBooksAndWhatReadersAttachedOnly) {
  const auto reader = RegisterReader("cascade-reader@example.com");
  const auto other_reader = RegisterReader("cascade-other@example.com");
  const auto gone_user = RegisterReader("cascade-gone@example.com");
  const auto kept_user = RegisterReader("cascade-kept@example.com");
  MakeAuthor(gone_user, 1);
  MakeAuthor(kept_user, 1);
  const auto gone = AuthorIdOf(gone_user);
  const auto kept = AuthorIdOf(kept_user);
  const auto book1 = MakeBook(gone, "Gone One");
  const auto book2 = MakeBook(gone, "Gone Two");
  const auto other = MakeBook(kept, "Kept");
  for (auto book : {book1, book2, other}) {
    AttachReaderRows(book, reader);
    AttachReaderRows(book, other_reader);
  }
  // One reader follows both authors, so the deletion has to select follows by author; selecting by
  // reader would also remove the follow of the kept one.
  for (auto author : {gone, kept}) {
    Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, ?)", {reader, author});
  }

  auto res = Client().Json("DELETE", "/author", {{"id", gone}}, Bearer(admin_));
  ASSERT_EQ(res.json["code"], 0) << res.body;

  // ReaderRowsOf yields six counts for a book. Two readers attached rows to each book, so an
  // untouched book shows 2 in every place and a cleaned one shows 0.
  const std::vector<std::int64_t> none(6, 0);
  const std::vector<std::int64_t> two(6, 2);
  EXPECT_EQ(ReaderRowsOf(book1), none);
  EXPECT_EQ(ReaderRowsOf(book2), none);
  EXPECT_EQ(ReaderRowsOf(other), two);
  // Chapters outlive their book: two for each of the two deleted books are still in the table. The
  // query does not look at deleted_at.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM chapters WHERE book_id IN (?, ?)", {book1, book2}), 4);
  // The books are soft-deleted, so their rows remain and carry a deletion time.
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM books WHERE author_id = ? AND deleted_at IS NOT NULL", {gone}),
      2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE id = ? AND deleted_at IS NULL", {other}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_follow_authors WHERE author_id = ?", {gone}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_follow_authors WHERE author_id = ?", {kept}), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM authors WHERE id = ? AND deleted_at IS NULL", {gone}), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM authors WHERE id = ? AND deleted_at IS NULL", {kept}), 1);
  // Only the author profile goes; the account behind it stays live, which is what allows the new
  // binding at the end.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users WHERE id = ? AND deleted_at IS NULL", {gone_user}),
            1);
  // Three books were made and three rows remain in the whole table, so recommendations are not
  // part of the cascade.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations"), 3);

  // The account can be bound again; the deleted author is gone for good.
  EXPECT_EQ(Client().Json("DELETE", "/author", {{"id", gone}}, Bearer(admin_)).json["code"], 1003);
  // A soft-deleted author row does not count as an existing profile, so the same account gets a
  // new one.
  EXPECT_EQ(Create(gone_user, "Back").json["code"], 0);
}

TEST_F(AuthorTest, DeleteWithoutBooksChangesOnlyFollowsAndTheAuthor) {
  const auto reader = RegisterReader("nobooks-reader@example.com");
  const auto user = RegisterReader("nobooks@example.com");
  MakeAuthor(user, 1);
  const auto id = AuthorIdOf(user);
  // Belongs to a different author id. With no books to collect, a cascade that lost its author
  // condition would show up as this book being deleted.
  const auto unrelated = MakeBook(id + 1000, "Someone else's");
  Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, ?)", {reader, id});
  ASSERT_EQ(Client().Json("DELETE", "/author", {{"id", id}}, Bearer(admin_)).json["code"], 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_follow_authors"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE id = ? AND deleted_at IS NULL", {unrelated}),
            1);
}

TEST_F(AuthorTest, DetailCountsLiveWorksAndTheCallersFollow) {
  const auto token = ReaderToken("detail-reader@example.com");
  const auto reader = RegisterReader("detail-reader@example.com");
  const auto user = RegisterReader("detail-author@example.com");
  MakeAuthor(user, 3);  // any status has a page
  const auto id = AuthorIdOf(user);
  MakeBook(id, "Live One");
  MakeBook(id, "Live Two");
  const auto gone = MakeBook(id, "Deleted");
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});

  // Sends a new request on each call, so later checks see the rows as they stand after each SQL
  // change.
  auto detail = [&] {
    return Client().Get("/author/detail?authorId=" + std::to_string(id), Bearer(token));
  };
  auto res = detail();
  ASSERT_EQ(res.json["code"], 0) << res.body;
  const auto data = Ordered(res)["data"];
  EXPECT_EQ(KeysInOrder(data),
            (std::vector<std::string>{"id", "userId", "penName", "bio", "followerCount", "user",
                                      "worksCount", "isFollowed"}));
  EXPECT_EQ(KeysInOrder(data["user"]),
            (std::vector<std::string>{"id", "email", "username", "avatar", "attentionCount",
                                      "backgroundUrl"}));
  // Another account's address goes to administrators and to that account only.
  EXPECT_EQ(data["user"]["email"], "");
  EXPECT_EQ(data["user"]["id"], user);
  for (const std::string& who : {AdminToken(), ReaderToken("detail-author@example.com")}) {
    auto shown = Client().Get("/author/detail?authorId=" + std::to_string(id), Bearer(who));
    EXPECT_EQ(shown.json["data"]["user"]["email"], "detail-author@example.com") << shown.body;
  }
  // Three books were made and one was soft-deleted, so 2 proves that deleted works are left out.
  EXPECT_EQ(data["worksCount"], 2);
  EXPECT_EQ(data["isFollowed"], false);

  Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, ?)", {reader, id});
  EXPECT_EQ(detail().json["data"]["isFollowed"], true);

  // The account gone: the nested user comes with zero values, never null.
  Exec("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {user});
  auto orphan = detail();
  EXPECT_EQ(orphan.json["data"]["user"]["id"], 0) << orphan.body;
  EXPECT_EQ(orphan.json["data"]["user"]["email"], "");
  // Restores the account first, so that the 1003 below can only come from the deleted author row.
  Exec("UPDATE users SET deleted_at = NULL WHERE id = ?", {user});

  Exec("UPDATE authors SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {id});
  auto deleted = detail();
  EXPECT_EQ(deleted.json["code"], 1003);
  EXPECT_EQ(deleted.json["message"], "Author not found");
}

TEST_F(AuthorTest, AuthorInfoAnswersTheCallersRowWhateverItsStatus) {
  const auto author = AuthorAccount("author-info@example.com");
  // The row changes after the token was issued, so the new pen name in the answer shows that it is
  // read from the table and not from the token.
  Exec("UPDATE authors SET status = 3, pen_name = 'Rejected Pen' WHERE id = ?", {author.author_id});
  auto res = Client().Get("/author/info", Bearer(author.token));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(KeysInOrder(Ordered(res)["data"]), (std::vector<std::string>{"id", "penName", "role"}));
  EXPECT_EQ(res.json["data"]["id"], author.author_id);
  EXPECT_EQ(res.json["data"]["penName"], "Rejected Pen");
  EXPECT_EQ(res.json["data"]["role"], "author");

  Exec("UPDATE authors SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {author.author_id});
  // The token is the same one that worked above; the missing live row alone turns the answer into
  // 1003.
  EXPECT_EQ(Client().Get("/author/info", Bearer(author.token)).json["code"], 1003);
}

TEST_F(AuthorTest, ListFiltersByPenNameAndStatusWithEachAccount) {
  const auto a = RegisterReader("list-a@example.com");
  const auto b = RegisterReader("list-b@example.com");
  ASSERT_EQ(Create(a, "Moonlight", 1).json["code"], 0);
  ASSERT_EQ(Create(b, "Sunrise", 2).json["code"], 0);

  auto list = [&](const std::string& query) {
    return Client().Get("/author" + query, Bearer(admin_));
  };
  auto all = list("");
  ASSERT_EQ(all.json["data"]["total"], 2) << all.body;
  const auto first = Ordered(all)["data"]["list"][0];
  EXPECT_EQ(KeysInOrder(first), (std::vector<std::string>{"id", "userId", "user", "penName", "bio",
                                                          "followerCount", "status"}));
  EXPECT_EQ(first["user"]["id"], first["userId"]);

  struct Case {
    std::string query;
    int total;
  };
  // Moonlight has status 1 and Sunrise status 2. Both contain an "n", so the filter matches inside
  // the name. "Moon" with status 2 finds nothing, so the filters combine. Status 0 means no status
  // filter, and size=1 shortens the page but not the total, which stays 2. "%25" decodes to a
  // percent sign, which matches as a wildcard.
  for (const auto& c : std::vector<Case>{{"?penName=n", 2},
                                         {"?penName=Moon", 1},
                                         {"?status=2", 1},
                                         {"?penName=Moon&status=2", 0},
                                         {"?status=0&size=1", 2},
                                         {"?penName=%25", 2}}) {
    auto res = list(c.query);
    EXPECT_EQ(res.json["code"], 0) << c.query;
    EXPECT_EQ(res.json["data"]["total"], c.total) << c.query << ": " << res.body;
  }
  // Pages count from 1: with one row on each page, page 2 holds the second of the two authors.
  auto one = list("?size=1&page=2");
  EXPECT_EQ(one.json["data"]["list"].size(), 1);
  auto empty = list("?penName=nobody");
  EXPECT_EQ(empty.json["data"]["total"], 0);
  // With no matches the list is null, not an empty array, and clients see that difference.
  EXPECT_TRUE(empty.json["data"]["list"].is_null()) << empty.body;
}

}  // namespace
}  // namespace api_test
