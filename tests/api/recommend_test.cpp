// Recommendations: one live slot per book and type (also when creates or edits race), the
// back-office list with its filters and the book it points at, and the reader list of shown
// slots by position whatever the request asks for.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "tests/api/catalogue_fixtures.h"
#include "tests/support/race.h"

namespace api_test {
namespace {

using nlohmann::json;

// Answered together with kExists when a book and type already have a live slot. A request with a
// field left out answers 51 instead.
constexpr int kParams = 4;
constexpr int kNotFound = 1003;
constexpr const char* kExists = "The book already exists in this recommendation type";

// gtest builds a new fixture for each test, and SetUp then empties the recommendation table, so
// tests can count rows over the whole table and compare complete lists.
class RecommendTest : public ::testing::Test {
 protected:
  // Recommendations are deleted without a filter because several tests expect exact table-wide
  // counts. Books and authors are removed only by the rec- names used here, so rows of other tests
  // stay. Slots go before the books they point at, and books before their author.
  void SetUp() override {
    Exec("DELETE FROM book_recommendations");
    Exec("DELETE FROM books WHERE title LIKE 'rec-%'");
    Exec("DELETE FROM authors WHERE pen_name = 'rec-author'");
    Exec(
        "INSERT INTO authors (user_id, pen_name, bio, status, created_at, updated_at) "
        "VALUES (77, 'rec-author', 'rec bio', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())");
    // Reads back the id of the row just inserted. The delete above leaves a single author of this
    // name to find.
    author_ = Scalar("SELECT id FROM authors WHERE pen_name = 'rec-author' AND deleted_at IS NULL");
  }
  // The prefix ties the book to the cleanup in SetUp: "list-kept" is stored as "rec-list-kept" and
  // matches 'rec-%'. A book made without it would outlive the test.
  std::int64_t Book(const std::string& title) const { return MakeBook(author_, "rec-" + title); }
  // Builds a complete create body. It holds no id, so it serves Add as it is, while Edit puts the
  // id in.
  static json Slot(std::int64_t book, int type, int sort_order, int status,
                   const std::string& cover = "https://img.example/r.png") {
    return {{"bookId", book},
            {"type", type},
            {"coverUrl", cover},
            {"sortOrder", sort_order},
            {"status", status}};
  }
  test_support::HttpResponse Add(const json& body) const {
    return Client().Post("/recommend", body, Bearer(admin_));
  }
  // Takes the body by value, so the id goes into a local copy and the caller's json stays
  // unchanged.
  test_support::HttpResponse Edit(std::int64_t id, json body) const {
    body["id"] = id;
    return Client().Put("/recommend", body, Bearer(admin_));
  }
  // Looks only at live rows, so a test that needs the id of a slot after deleting it must fetch it
  // first. Once the pair is created again, this gives the id of the new row.
  static std::int64_t IdOf(std::int64_t book, int type) {
    return Scalar(
        "SELECT id FROM book_recommendations WHERE book_id = ? AND type = ? AND deleted_at IS NULL",
        {book, type});
  }
  // Counts rather than looks up, so a second live row for the same pair shows as 2 instead of
  // being hidden behind the first.
  static std::int64_t LiveRows(std::int64_t book, int type) {
    return Scalar(
        "SELECT COUNT(*) FROM book_recommendations "
        "WHERE book_id = ? AND type = ? AND deleted_at IS NULL",
        {book, type});
  }
  // The ids of a list answer, in order.
  static std::vector<std::int64_t> Ids(const json& list) {
    std::vector<std::int64_t> ids;
    // An empty list is answered as null, not as []. Null gives an empty vector here, so such an
    // answer can be compared with {}.
    if (list.is_array()) {
      for (const auto& item : list) ids.push_back(item["id"].get<std::int64_t>());
    }
    return ids;
  }
  std::string admin_ = AdminToken();
  std::int64_t author_ = 0;
};

TEST_F(RecommendTest, OneLiveSlotPerBookAndTypeFreedByDeletion) {
  const auto book = Book("one-slot");
  auto first = Add(Slot(book, 1, 1, 1));
  ASSERT_EQ(first.json["code"], 0) << first.body;
  EXPECT_EQ(first.json["data"]["success"], true);

  // Position and status differ from the first slot, which shows that book and type alone decide
  // whether the slot is taken.
  auto twin = Add(Slot(book, 1, 2, 2));
  EXPECT_EQ(twin.json["code"], kParams) << twin.body;
  EXPECT_EQ(twin.json["message"], kExists);
  EXPECT_TRUE(twin.json["data"].is_null());
  EXPECT_EQ(LiveRows(book, 1), 1);

  ASSERT_EQ(Add(Slot(book, 2, 1, 1)).json["code"], 0);  // same book, another type

  const auto id = IdOf(book, 1);
  auto del = Client().Delete("/recommend?id=" + std::to_string(id), Bearer(admin_));
  ASSERT_EQ(del.json["code"], 0) << del.body;
  // Deleting is not repeatable: the second call finds no live row and answers not found.
  auto again = Client().Delete("/recommend?id=" + std::to_string(id), Bearer(admin_));
  EXPECT_EQ(again.json["code"], kNotFound) << again.body;
  EXPECT_EQ(again.json["message"], "Recommendation not found");

  ASSERT_EQ(Add(Slot(book, 1, 3, 1)).json["code"], 0);  // the deleted one no longer blocks
  EXPECT_EQ(LiveRows(book, 1), 1);
  // Deletion keeps the row. The three are the deleted type 1 slot, the type 2 slot and the new
  // type 1 slot.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations WHERE book_id = ?", {book}), 3);
}

TEST_F(RecommendTest, EditKeepsItsOwnSlotAndRefusesAnotherOne) {
  const auto a = Book("edit-a");
  const auto b = Book("edit-b");
  ASSERT_EQ(Add(Slot(a, 1, 1, 1)).json["code"], 0);
  ASSERT_EQ(Add(Slot(b, 1, 2, 1)).json["code"], 0);
  const auto id = IdOf(a, 1);

  // Book and type stay the same, so the check for a taken slot must leave out the row being
  // edited, or no slot could change its cover or position.
  auto same = Edit(id, Slot(a, 1, 9, 0, "https://img.example/new.png"));
  ASSERT_EQ(same.json["code"], 0) << same.body;
  // Reads the stored row directly, so the check covers what was written and not just what the edit
  // answered.
  auto row = State().database->Execute(
      "SELECT cover_url, sort_order, status FROM book_recommendations WHERE id = ?", {id});
  ASSERT_TRUE(row.has_value() && !row->rows.empty());
  EXPECT_EQ(row->rows[0].Text("cover_url"), "https://img.example/new.png");
  EXPECT_EQ(row->rows[0].Int("sort_order"), 9);
  EXPECT_EQ(row->rows[0].Int("status"), 0);  // zero is written

  // Book b already holds a live type 1 slot from the setup above, so moving a's row there would
  // make two.
  auto taken = Edit(id, Slot(b, 1, 1, 1));
  EXPECT_EQ(taken.json["code"], kParams) << taken.body;
  EXPECT_EQ(taken.json["message"], kExists);
  EXPECT_EQ(LiveRows(b, 1), 1);
  EXPECT_EQ(LiveRows(a, 1), 1);  // unchanged

  // The edit changes both book and type of the same row: b now has types 1 and 2, and a has no
  // live slot left.
  ASSERT_EQ(Edit(id, Slot(b, 2, 1, 1)).json["code"], 0);  // moving to a free type
  EXPECT_EQ(LiveRows(a, 1), 0);
}

TEST_F(RecommendTest, OperationsOnAMissingOrDeletedSlotAnswerNotFound) {
  const auto book = Book("missing");
  ASSERT_EQ(Add(Slot(book, 1, 1, 1)).json["code"], 0);
  const auto id = IdOf(book, 1);
  ASSERT_EQ(Client().Delete("/recommend?id=" + std::to_string(id), Bearer(admin_)).json["code"], 0);
  const std::string gone = std::to_string(id);
  // Covers a deleted id for each write and an id that was never created for delete. The edit asks
  // for a pair with no live slot, so its refusal can come only from the missing row, not from a
  // duplicate.
  const std::vector<test_support::HttpResponse> answers = {
      Edit(id, Slot(book, 1, 1, 1)),
      Client().Post("/recommend/set-status", {{"id", id}, {"status", 1}}, Bearer(admin_)),
      Client().Post("/recommend/sort-order", {{"id", id}, {"sortOrder", 1}}, Bearer(admin_)),
      Client().Delete("/recommend?id=" + gone, Bearer(admin_)),
      Client().Delete("/recommend?id=999999999", Bearer(admin_))};
  for (const auto& res : answers) {
    EXPECT_EQ(res.json["code"], kNotFound) << res.body;
    EXPECT_EQ(res.json["message"], "Recommendation not found");
  }
  // The deleted row stayed as it was.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations WHERE deleted_at IS NULL"), 0);
}

TEST_F(RecommendTest, WritesRequireEveryDeclaredField) {
  const auto book = Book("required");
  struct Case {
    const char* method;
    const char* path;
    json body;
  };
  // In order, these lack status, coverUrl, id, status, and both id and sortOrder. The PUT passes
  // the Slot body directly because Edit would fill in the id.
  const std::vector<Case> cases = {
      {"POST", "/recommend", {{"bookId", book}, {"type", 1}, {"coverUrl", "u"}, {"sortOrder", 1}}},
      {"POST", "/recommend", {{"bookId", book}, {"type", 1}, {"sortOrder", 1}, {"status", 1}}},
      {"PUT", "/recommend", Slot(book, 1, 1, 1)},
      {"POST", "/recommend/set-status", {{"id", 1}}},
      {"POST", "/recommend/sort-order", {{"status", 1}}},
  };
  for (const auto& c : cases) {
    auto res = std::string(c.method) == "PUT" ? Client().Put(c.path, c.body, Bearer(admin_))
                                              : Client().Post(c.path, c.body, Bearer(admin_));
    EXPECT_EQ(res.json["code"], 51) << c.path << " " << c.body.dump() << ": " << res.body;
  }
  // Zero counts as given.
  EXPECT_EQ(Add(Slot(book, 0, 0, 0)).json["code"], 0);
  // Only the all-zero slot is stored, so none of the refused requests left a row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations"), 1);
}

TEST_F(RecommendTest, BackOfficeListFiltersByPositionWithTheBookAndItsAuthor) {
  const auto kept = Book("list-kept");
  const auto gone = Book("list-gone");
  ASSERT_EQ(Add(Slot(kept, 1, 30, 1)).json["code"], 0);
  ASSERT_EQ(Add(Slot(gone, 1, 10, 2)).json["code"], 0);
  ASSERT_EQ(Add(Slot(kept, 2, 20, 2)).json["code"], 0);
  // The book is marked deleted in the table after its slot exists, leaving a live slot that points
  // at a deleted book.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});

  auto all = Client().Get("/recommend", Bearer(admin_));
  ASSERT_EQ(all.json["code"], 0) << all.body;
  const auto& data = all.json["data"];
  EXPECT_EQ(data["total"], 3);
  // Positions are 10, 20 and 30, while the slots were created in the order 30, 10, 20, so creation
  // order would fail here. Statuses 1 and 2 both appear, as this list does not hide any by
  // default.
  EXPECT_EQ(Ids(data["list"]), (std::vector{IdOf(gone, 1), IdOf(kept, 2), IdOf(kept, 1)}));

  const auto& zero = data["list"][0];
  EXPECT_EQ(zero["bookId"], gone);
  EXPECT_EQ(zero["book"]["id"], 0);  // the deleted book comes with zero values
  EXPECT_EQ(zero["book"]["title"], "");
  EXPECT_EQ(zero["book"]["author"]["id"], 0);

  const auto& live = data["list"][2];
  // The plain json type sorts object keys by name, so the raw body is parsed again with
  // ordered_json to see the order in which the keys were sent.
  const auto sent = nlohmann::ordered_json::parse(all.body)["data"]["list"][2];
  EXPECT_EQ(KeysInOrder(sent),
            (std::vector<std::string>{"id", "bookId", "book", "type", "coverUrl", "sortOrder",
                                      "status", "createdAt", "updatedAt", "deletedAt"}));
  EXPECT_EQ(live["book"]["id"], kept);
  EXPECT_EQ(live["book"]["title"], "rec-list-kept");
  EXPECT_EQ(live["book"]["authorId"], author_);
  EXPECT_EQ(live["book"]["author"]["id"], author_);
  EXPECT_EQ(live["book"]["author"]["userId"], 77);
  EXPECT_EQ(live["book"]["author"]["penName"], "rec-author");
  EXPECT_TRUE(live["createdAt"].is_string());
  EXPECT_TRUE(live["deletedAt"].is_null());

  // The total counts the matches over all pages, while ids holds only the requested page.
  struct Case {
    std::string query;
    std::int64_t total;
    std::vector<std::int64_t> ids;
  };
  // Page 2 of size 2 skips positions 10 and 20 and holds the slot at 30, with the total still 3.
  // Page 0 reads the same as page 1.
  const std::vector<Case> cases = {
      {"?type=1", 2, {IdOf(gone, 1), IdOf(kept, 1)}},
      {"?status=2", 2, {IdOf(gone, 1), IdOf(kept, 2)}},
      {"?bookId=" + std::to_string(kept), 2, {IdOf(kept, 2), IdOf(kept, 1)}},
      {"?type=2&status=2&bookId=" + std::to_string(kept), 1, {IdOf(kept, 2)}},
      {"?type=3", 0, {}},
      {"?page=2&size=2", 3, {IdOf(kept, 1)}},
      {"?page=0&size=1", 3, {IdOf(gone, 1)}},
      // Size 0 reads a page of the list bound (1,000 rows): page 1 holds all three, page 5 none.
      {"?page=1&size=0", 3, {IdOf(gone, 1), IdOf(kept, 2), IdOf(kept, 1)}},
      {"?page=5&size=0", 3, {}},
  };
  for (const auto& c : cases) {
    auto res = Client().Get("/recommend" + c.query, Bearer(admin_));
    ASSERT_EQ(res.json["code"], 0) << c.query << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], c.total) << c.query;
    EXPECT_EQ(Ids(res.json["data"]["list"]), c.ids) << c.query;
    // Ids turns both null and [] into an empty vector, so null has to be checked separately.
    if (c.ids.empty()) {
      EXPECT_TRUE(res.json["data"]["list"].is_null()) << c.query;
    }
  }
  auto negative = Client().Get("/recommend?size=-1", Bearer(admin_));
  EXPECT_EQ(negative.json["code"], 2) << negative.body;
  EXPECT_EQ(negative.json["message"], "Recommendation query failed");
}

TEST_F(RecommendTest, ReaderListShowsStatusOneOfEveryTypeByPosition) {
  // SetUp has just emptied the table, so this sees the empty answer, which is null here too. No
  // token is sent.
  EXPECT_TRUE(Client().Get("/recommend/app/list").json["data"]["list"].is_null());

  const auto a = Book("app-a");
  const auto b = Book("app-b");
  const auto gone = Book("app-gone");
  ASSERT_EQ(Add(Slot(a, 1, 3, 1, "https://img.example/a1.png")).json["code"], 0);
  ASSERT_EQ(Add(Slot(b, 2, 1, 1)).json["code"], 0);
  ASSERT_EQ(Add(Slot(a, 2, 2, 2)).json["code"], 0);  // hidden
  ASSERT_EQ(Add(Slot(b, 1, 5, 0)).json["code"], 0);  // hidden
  ASSERT_EQ(Add(Slot(gone, 3, 4, 1)).json["code"], 0);
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});
  // Positions 1, 3 and 4. The slot of the deleted book is still shown, since only the slot's own
  // status hides it.
  const std::vector shown = {IdOf(b, 2), IdOf(a, 1), IdOf(gone, 3)};

  // Whatever type or status is asked for, and for guests as for readers.
  for (const std::string query : {"", "?type=1", "?status=2", "?type=2&status=0", "?size=0"}) {
    auto res = Client().Get("/recommend/app/list" + query);
    ASSERT_EQ(res.json["code"], 0) << query << ": " << res.body;
    EXPECT_EQ(res.json["data"]["total"], 3) << query;
    EXPECT_EQ(Ids(res.json["data"]["list"]), shown) << query;
  }
  // Unlike type and status, page and size are honoured: with three shown slots, page 2 of size 2
  // holds just the last.
  auto paged = Client().Get("/recommend/app/list?page=2&size=2");
  EXPECT_EQ(paged.json["data"]["total"], 3);
  EXPECT_EQ(Ids(paged.json["data"]["list"]), std::vector{IdOf(gone, 3)});

  const auto one = Client().Get("/recommend/app/list?size=1");
  const auto item = nlohmann::ordered_json::parse(one.body)["data"]["list"][0];
  // Readers get four keys only; type, status, the nested book and the timestamps are absent.
  EXPECT_EQ(KeysInOrder(item), (std::vector<std::string>{"id", "bookId", "coverUrl", "sortOrder"}));
  EXPECT_EQ(item["bookId"], b);
  EXPECT_EQ(item["sortOrder"], 1);

  // Status and position changes show in the reader list at once.
  ASSERT_EQ(Client()
                .Post("/recommend/set-status", {{"id", IdOf(b, 2)}, {"status", 2}}, Bearer(admin_))
                .json["code"],
            0);
  ASSERT_EQ(Client()
                .Post("/recommend/set-status", {{"id", IdOf(b, 1)}, {"status", 1}}, Bearer(admin_))
                .json["code"],
            0);
  ASSERT_EQ(
      Client()
          .Post("/recommend/sort-order", {{"id", IdOf(gone, 3)}, {"sortOrder", -7}}, Bearer(admin_))
          .json["code"],
      0);
  auto after = Client().Get("/recommend/app/list");
  // Slot (b, 2) is now hidden and (b, 1) shown at position 5. The slot of the deleted book moved
  // from 4 to -7, so negative positions are accepted and sort first: -7, 3, 5.
  EXPECT_EQ(Ids(after.json["data"]["list"]), (std::vector{IdOf(gone, 3), IdOf(a, 1), IdOf(b, 1)}));
  const auto& a_slot = after.json["data"]["list"][1];
  EXPECT_EQ(a_slot["coverUrl"], "https://img.example/a1.png");
}

// A reader's token and no token at all both answer 7. The final count shows that the refused
// create wrote nothing.
TEST_F(RecommendTest, BackOfficeRoutesAreForAdministratorsOnly) {
  const std::string reader = ReaderToken("rec-reader@example.com");
  EXPECT_EQ(Client().Get("/recommend", Bearer(reader)).json["code"], 7);
  EXPECT_EQ(Client().Post("/recommend", Slot(1, 1, 1, 1), Bearer(reader)).json["code"], 7);
  EXPECT_EQ(Client().Get("/recommend").json["code"], 7);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations"), 0);
}

// Also the number of slots prepared for the edit race, where each caller needs a row of its own.
constexpr int kCallers = 20;

// Exactly one of kCallers requests sent at once wins; the others are told the slot is taken.
void ExpectOneWinner(const std::function<test_support::HttpResponse(int)>& call) {
  // The namespace qualifier picks the shared helper; without it the name would mean this function,
  // which takes a different argument.
  test_support::ExpectOneWinner(test_support::RunAtOnce(kCallers, call), kParams, kExists);
}

TEST_F(RecommendTest, ConcurrentCreatesOfOneBookAndTypeLeaveOneLiveRow) {
  const auto book = Book("race-create");
  // Each caller sends its own position, so the requests differ in everything but the contested
  // pair and the status.
  ExpectOneWinner([&](int i) { return Add(Slot(book, 4, i, 1)); });
  EXPECT_EQ(LiveRows(book, 4), 1);
  // Counts deleted rows too, so a losing create may not leave even a deleted row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations"), 1);
}

TEST_F(RecommendTest, ConcurrentEditsOntoOneBookAndTypeLeaveOneLiveRow) {
  const auto target = Book("race-target");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kCallers; ++i) {
    const auto book = Book("race-edit-" + std::to_string(i));
    ASSERT_EQ(Add(Slot(book, 5, i, 1)).json["code"], 0);
    // Stored by index so that caller i edits row i. The callers then compete only for the target
    // pair, never for the same row.
    ids.push_back(IdOf(book, 5));
  }
  // The calls run at once and share ids by reference, which works because the vector is complete
  // by now and is only read.
  ExpectOneWinner([&](int i) { return Edit(ids[i], Slot(target, 5, i, 1)); });
  EXPECT_EQ(LiveRows(target, 5), 1);
  // One row moved to the target and the 19 losers keep their own slots, so all 20 are still live.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations WHERE deleted_at IS NULL"), kCallers);
}

}  // namespace
}  // namespace api_test
