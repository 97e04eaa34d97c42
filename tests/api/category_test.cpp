// Categories: back-office upkeep (names unique among live rows, deletion refused while live
// books use the category) and the public list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "tests/support/race.h"

namespace api_test {
namespace {

// Runs the category endpoints through HTTP as an administrator or a guest and checks both the
// answers and the rows left behind. Each test starts with no books and no categories, creates what
// it needs through Add, and turns a name into an id with IdOf, which reads the database directly.
// Deletion is soft, so several tests depend on the difference between a live row and one whose
// deleted_at is set.
class CategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Books carry a category_id, so they go before the categories they name. Both deletes remove
    // soft-deleted rows too, and the exact totals asserted below depend on that.
    Exec("DELETE FROM books");
    Exec("DELETE FROM categories");
  }
  test_support::HttpResponse Add(const std::string& name, int channel) const {
    return Client().Post("/category", {{"name", name}, {"channel", channel}}, Bearer(admin_));
  }
  // Reads live rows only; names are unique among those, so the first row is enough. When none is
  // found it records a non-fatal failure and answers 0, because a gtest ASSERT cannot be used in a
  // function that returns a value.
  std::int64_t IdOf(const std::string& name) const {
    auto row = State().database->Execute(
        "SELECT id FROM categories WHERE name = ? AND deleted_at IS NULL", {name});
    EXPECT_TRUE(row.has_value() && !row->rows.empty()) << name;
    return row && !row->rows.empty() ? row->rows[0].Int("id") : 0;
  }
  // Initialised when gtest constructs the fixture, which it does anew for each test and before
  // SetUp.
  std::string admin_ = AdminToken();
};

TEST_F(CategoryTest, CreateRefusesLiveDuplicateAndStoresAnyChannel) {
  ASSERT_EQ(Add("玄幻", 1).json["code"], 0);
  // The second attempt uses another channel and is still refused: a name is unique across
  // channels, not per channel.
  auto again = Add("玄幻", 2);
  EXPECT_EQ(again.json["code"], 4);
  EXPECT_EQ(again.json["message"], "Category already exists") << again.body;

  ASSERT_EQ(Add("Odd channel", 7).json["code"], 0);
  auto list = Client().Get("/category?channel=7");
  ASSERT_EQ(list.json["data"]["total"], 1) << list.body;
  EXPECT_EQ(list.json["data"]["list"][0]["name"], "Odd channel");
  EXPECT_EQ(list.json["data"]["list"][0]["channel"], 7);
}

TEST_F(CategoryTest, RenameChecksOtherLiveNamesOnly) {
  ASSERT_EQ(Add("A", 1).json["code"], 0);
  ASSERT_EQ(Add("B", 1).json["code"], 0);
  ASSERT_EQ(Add("Gone", 1).json["code"], 0);
  const auto a = IdOf("A");
  const auto gone = IdOf("Gone");
  ASSERT_EQ(Client().Json("DELETE", "/category", {{"id", gone}}, Bearer(admin_)).json["code"], 0);

  auto edit = [&](const std::string& name) {
    return Client().Put("/category", {{"id", a}, {"name", name}, {"channel", 2}}, Bearer(admin_));
  };
  EXPECT_EQ(edit("B").json["code"], 4);     // another live category holds it
  EXPECT_EQ(edit("A").json["code"], 0);     // its own name
  EXPECT_EQ(edit("Gone").json["code"], 0);  // only a deleted category held it
  // Two rows now bear this name, one deleted and one live; getting a back shows that the renamed
  // row is the live one.
  EXPECT_EQ(IdOf("Gone"), a);
}

TEST_F(CategoryTest, MissingOrDeletedIdsAnswerNotFound) {
  ASSERT_EQ(Add("Temp", 1).json["code"], 0);
  const auto id = IdOf("Temp");
  ASSERT_EQ(Client().Json("DELETE", "/category", {{"id", id}}, Bearer(admin_)).json["code"], 0);
  // The explicit std::int64_t keeps both list elements the same type, without which the
  // initializer list would not deduce. A soft-deleted id and one that was never created must
  // answer alike.
  for (std::int64_t target : {id, std::int64_t{987654}}) {
    auto put =
        Client().Put("/category", {{"id", target}, {"name", "X"}, {"channel", 1}}, Bearer(admin_));
    EXPECT_EQ(put.json["code"], 1003) << put.body;
    EXPECT_EQ(put.json["message"], "Category not found");
    auto del = Client().Json("DELETE", "/category", {{"id", target}}, Bearer(admin_));
    EXPECT_EQ(del.json["code"], 1003) << del.body;
  }
}

TEST_F(CategoryTest, DeleteRefusedWhileALiveBookUsesIt) {
  ASSERT_EQ(Add("Used", 1).json["code"], 0);
  const auto id = IdOf("Used");
  Exec(
      "INSERT INTO books (category_id, title, created_at, updated_at) "
      "VALUES (?, 'A book', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {id});
  auto refused = Client().Json("DELETE", "/category", {{"id", id}}, Bearer(admin_));
  EXPECT_EQ(refused.json["code"], 2);
  EXPECT_EQ(refused.json["message"], "The category still has books and cannot be deleted");
  EXPECT_EQ(IdOf("Used"), id);

  // The book row stays and still holds the category_id, so the delete succeeds only because
  // soft-deleted books are not counted.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE category_id = ?", {id});
  EXPECT_EQ(Client().Json("DELETE", "/category", {{"id", id}}, Bearer(admin_)).json["code"], 0);
}

TEST_F(CategoryTest, ListFiltersByChannelPagesAndIgnoresName) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Add(fmt::format("m{}", i), 1).json["code"], 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(fmt::format("f{}", i), 2).json["code"], 0);

  auto all = Client().Get("/category");
  EXPECT_EQ(all.json["data"]["total"], 8);
  EXPECT_EQ(all.json["data"]["list"].size(), 8u);
  EXPECT_EQ(Client().Get("/category?name=zzz").json["data"], all.json["data"]);

  auto female = Client().Get("/category?channel=2");
  EXPECT_EQ(female.json["data"]["total"], 3);
  for (const auto& item : female.json["data"]["list"]) EXPECT_EQ(item["channel"], 2);

  // Of 8 rows, page 2 of size 3 holds the fourth to sixth, a full page, while the total still
  // counts all 8.
  auto page = Client().Get("/category?page=2&size=3");
  EXPECT_EQ(page.json["data"]["total"], 8);
  EXPECT_EQ(page.json["data"]["list"].size(), 3u);
  // Page 0 is read as page 1.
  EXPECT_EQ(Client().Get("/category?page=0&size=3").json["data"],
            Client().Get("/category?page=1&size=3").json["data"]);
  auto keys = all.json["data"]["list"][0];
  // The size check together with the three names rules out extra fields.
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys.contains("id") && keys.contains("name") && keys.contains("channel"));

  // Size 0 reads a page of the list bound (1,000 rows), so page 1 holds every row here and page 3
  // none; a negative size is a failing query.
  EXPECT_EQ(Client().Get("/category?page=1&size=0").json["data"], all.json["data"]);
  auto third = Client().Get("/category?page=3&size=0");
  EXPECT_EQ(third.json["data"]["total"], 8);
  EXPECT_TRUE(third.json["data"]["list"].is_null()) << third.body;
  auto negative = Client().Get("/category?size=-1");
  EXPECT_EQ(negative.json["code"], 52) << negative.body;
  EXPECT_EQ(negative.json["message"], "Internal server error");

  auto none = Client().Get("/category?channel=9");
  EXPECT_EQ(none.json["data"]["total"], 0);
  EXPECT_TRUE(none.json["data"]["list"].is_null()) << none.body;
}

TEST_F(CategoryTest, ValidationAndAccess) {
  // A missing channel fails validation and stores nothing; otherwise the next request, with the
  // same name, would answer 4 instead of 0.
  EXPECT_EQ(Client().Post("/category", {{"name", "x"}}, Bearer(admin_)).json["code"], 51);
  EXPECT_EQ(
      Client().Post("/category", {{"name", "x"}, {"channel", 0}}, Bearer(admin_)).json["code"],
      0);  // 0 is a present number
  EXPECT_EQ(Client().Post("/category", {{"name", "y"}, {"channel", 1}}).json["code"], 7);
  EXPECT_EQ(Client().Get("/category").json["code"], 0);  // guests may list
}

TEST_F(CategoryTest, ConcurrentCreatesOfOneNameLeaveOneLiveRow) {
  // All 20 calls send the same body, so the losers must get the ordinary duplicate answer, code 4,
  // rather than a database error.
  test_support::ExpectOneWinner(test_support::RunAtOnce(20, [&](int) { return Add("Race", 1); }), 4,
                                "Category already exists");
  // Counts the rows as well, since the answers alone would not reveal a second live row.
  auto rows = State().database->Execute(
      "SELECT COUNT(1) AS n FROM categories WHERE name = 'Race' AND deleted_at IS NULL");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->rows.at(0).Int("n"), 1);
}

}  // namespace
}  // namespace api_test
