// Unique keys that hold among live rows, and the duplicate-key error.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/dao/authors.h"
#include "internal/dao/book_recommendations.h"
#include "internal/dao/books.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/categories.h"
#include "internal/dao/sign_in_reward_rules.h"
#include "internal/dao/users.h"
#include "internal/model/do/categories.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// Inserts the same rows repeatedly through the DAOs against the test database and checks that a
// second live copy fails with the duplicate-key error. One test takes several DAOs through insert,
// delete and insert again, one covers a key over two columns, and one lets threads race for a
// single name. The threads take no lock, so the result rests on the insert alone.
class UniqueTest : public DbTest {};

TEST_F(UniqueTest, LiveRowsAreUniqueAndDeletedOnesDoNotBlock) {
  struct Case {
    const fw::db::Dao* dao;
    fw::db::Data row;
  };
  const Case cases[] = {
      {&dao::Categories, {{"name", "Fantasy"}}},
      {&dao::Books, {{"title", "The Title"}}},
      {&dao::SignInRewardRules, {{"rule_name", "daily"}}},
      {&dao::Users, {{"email", "a@example.com"}}},
      {&dao::Authors, {{"user_id", std::int64_t{7}}}},
      {&dao::BookRecommendations, {{"book_id", std::int64_t{3}}, {"type", std::int64_t{1}}}},
  };
  for (const auto& c : cases) {
    const auto& table = c.dao->table().name;
    // The same query object serves every step, which counts on WherePri leaving q itself
    // unfiltered: if both ids had to match, the second delete would find no row.
    auto q = c.dao->Ctx(ctx());
    auto first = q.InsertData(c.row);
    ASSERT_TRUE(first) << table << ": " << first.error().What();
    auto second = q.InsertData(c.row);
    ASSERT_FALSE(second) << table;
    EXPECT_TRUE(fw::db::IsDuplicateKey(second.error())) << table << ": " << second.error().What();
    EXPECT_EQ(second.error().code(), fw::kCodeDatabase);

    // The key must free its values on each delete. One built on a plain deleted flag would pass
    // here but collide on the next delete, when two deleted rows hold equal values.
    ASSERT_TRUE(q.WherePri(*first).Delete()) << table;
    auto again = q.InsertData(c.row);
    EXPECT_TRUE(again) << table << ": " << (again ? "" : again.error().What());
    // A second deleted copy is fine too.
    ASSERT_TRUE(q.WherePri(*again).Delete()) << table;
    EXPECT_TRUE(q.InsertData(c.row)) << table;
  }
}

TEST_F(UniqueTest, PerReaderRowsAreUnique) {
  fw::db::Data shelf = {{"user_id", std::int64_t{1}}, {"book_id", std::int64_t{2}}};
  ASSERT_TRUE(dao::Bookshelves.Ctx(ctx()).InsertData(shelf));
  auto dup = dao::Bookshelves.Ctx(ctx()).InsertData(shelf);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(fw::db::IsDuplicateKey(dup.error()));
  EXPECT_TRUE(dao::Bookshelves.Ctx(ctx()).InsertData(
      {{"user_id", std::int64_t{1}}, {"book_id", std::int64_t{3}}}));
}

TEST_F(UniqueTest, ConcurrentInsertsOfOneNameLeaveOneRow) {
  constexpr int kThreads = 8;
  std::atomic<int> created{0};
  std::atomic<int> duplicates{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      model::do_::Categories c;
      c.Name = "Same";
      auto id = dao::Categories.Ctx(ctx()).Insert(c);
      // Any other error counts in neither total, so a thread that failed for another reason would
      // leave duplicates below 7.
      if (id) {
        ++created;
      } else if (fw::db::IsDuplicateKey(id.error())) {
        ++duplicates;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(duplicates.load(), kThreads - 1);
  EXPECT_EQ(*dao::Categories.Ctx(ctx()).Count(), 1);
}

}  // namespace
}  // namespace dbtest
