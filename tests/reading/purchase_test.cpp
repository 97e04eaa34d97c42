// Buying locked chapters with points: the checks in their order, the balance, the purchase row
// and its ledger row written together, and a reader's purchases racing each other.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/logic/chapter/chapter.h"
#include "tests/reading/reading_env.h"
#include "tests/support/eventually.h"
#include "tests/support/log_watch.h"

namespace reading_test {
namespace {

test_support::HttpResponse Buy(const Reader& r, std::int64_t chapter) {
  return Client().Post("/chapter/app/purchase", {{"id", chapter}}, r.auth);
}

std::int64_t PurchasesOf(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_chapter_purchases WHERE user_id = ?", {user});
}
std::int64_t LedgerRowsOf(std::int64_t user) {
  return Scalar(
      "SELECT COUNT(*) FROM user_points_logs WHERE user_id = ? AND description LIKE '购买章节：%'",
      {user});
}

// A pool of its own with that retry budget, whose sessions wait at most 1 s for a row lock
// (so that a held lock answers 1205 quickly).
std::unique_ptr<fw::db::Database> ShortLockWaitPool(int retries) {
  fw::db::Config config = State().db;
  config.pool_size = 2;
  config.transaction_retries = retries;
  auto pool = std::make_unique<fw::db::Database>(config);
  std::vector<fw::db::Database::Lease> leases;  // every connection, set up, back to the pool
  for (int i = 0; i < config.pool_size; ++i) {
    auto lease = pool->Acquire();
    EXPECT_TRUE(lease) << lease.error().What();
    if (!lease) break;
    EXPECT_TRUE(pool->ExecuteText(*lease, "SET SESSION innodb_lock_wait_timeout = 1"));
    leases.push_back(std::move(*lease));
  }
  return pool;
}

class PurchaseTest : public ::testing::Test {
 protected:
  void SetUp() override { book_ = api_test::MakeBook(1, "purchase-book-" + Name()); }
  static std::string Name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::int64_t book_ = 0;
};

TEST_F(PurchaseTest, LockedChapterMovesThePriceIntoAPurchaseAndOneLedgerRow) {
  const Reader r = MakeReader("purchase-exact@example.com", 30);
  const std::int64_t chapter = MakeChapter(book_, "第一章", 1, 1, 30);
  auto res = Buy(r, chapter);
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["success"], true);
  EXPECT_EQ(PointsOf(r.id), 0u);

  auto purchase = State().database->Execute(
      "SELECT id, book_id, points_used, purchase_time FROM user_chapter_purchases "
      "WHERE user_id = ? AND chapter_id = ?",
      {r.id, chapter});
  ASSERT_TRUE(purchase && purchase->rows.size() == 1);
  EXPECT_EQ(purchase->rows[0].Int("book_id"), book_);
  EXPECT_EQ(purchase->rows[0].Int("points_used"), 30);
  auto ledger = State().database->Execute(
      "SELECT change_type, points_change, related_order_id, description, created_at "
      "FROM user_points_logs WHERE user_id = ? AND change_type = 1",
      {r.id});
  ASSERT_TRUE(ledger && ledger->rows.size() == 1);
  EXPECT_EQ(ledger->rows[0].Int("change_type"), 1);
  EXPECT_EQ(ledger->rows[0].Int("points_change"), -30);
  EXPECT_EQ(ledger->rows[0].Int("related_order_id"), purchase->rows[0].Int("id"));
  EXPECT_EQ(ledger->rows[0].Text("description"), "购买章节：第一章");

  // Bought once is bought: a second purchase charges nothing.
  SetBalance(r.id, 30);
  auto again = Buy(r, chapter);
  EXPECT_EQ(again.json["code"], 0) << again.body;
  EXPECT_EQ(PointsOf(r.id), 30u);
  EXPECT_EQ(PurchasesOf(r.id), 1);
  // With fewer points than the price, the price check comes first.
  SetBalance(r.id, 29);
  auto short_now = Buy(r, chapter);
  EXPECT_EQ(short_now.json["code"], 2) << short_now.body;
  EXPECT_EQ(short_now.json["message"], "Insufficient points");
  EXPECT_EQ(PurchasesOf(r.id), 1);
}

TEST_F(PurchaseTest, RefusalsAndPurchasesThatWriteNothing) {
  const Reader r = MakeReader("purchase-refusals@example.com", 29);
  const std::int64_t free_chapter = MakeChapter(book_, "free", 1, 0, 50);
  const std::int64_t priced = MakeChapter(book_, "priced", 2, 1, 30);
  const std::int64_t negative = MakeChapter(book_, "negative", 3, 1, -5);
  const std::int64_t gone = MakeChapter(book_, "gone", 4, 1, 1);
  Exec("UPDATE chapters SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});
  struct Case {
    const char* what;
    std::int64_t chapter;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"free chapter", free_chapter, 0, "Operation successful"},
      {"balance 29, price 30", priced, 2, "Insufficient points"},
      {"negative price is larger than any balance", negative, 2, "Insufficient points"},
      {"no such chapter", 987654321, 1003, "Chapter not found"},
      {"deleted chapter", gone, 1003, "Chapter not found"},
  };
  for (const Case& c : cases) {
    auto res = Buy(r, c.chapter);
    EXPECT_EQ(res.json["code"], c.code) << c.what << ": " << res.body;
    EXPECT_EQ(res.json["message"], c.message) << c.what;
  }
  EXPECT_EQ(PointsOf(r.id), 29u);
  EXPECT_EQ(PurchasesOf(r.id), 0);
  EXPECT_EQ(LedgerRowsOf(r.id), 0);

  // A locked chapter with a price of 0 passes with any balance and is recorded.
  const Reader broke = MakeReader("purchase-broke@example.com", 0);
  const std::int64_t zero = MakeChapter(book_, "zero", 5, 1, 0);
  auto res = Buy(broke, zero);
  EXPECT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(PurchasesOf(broke.id), 1);
  EXPECT_EQ(PointsOf(broke.id), 0u);

  // A caller without a reader account.
  auto anonymous = Client().Post("/chapter/app/purchase", {{"id", priced}});
  EXPECT_EQ(anonymous.json["code"], 7) << anonymous.body;
  auto admin = Client().Post("/chapter/app/purchase", {{"id", priced}},
                             Bearer(api_test::AdminToken("purchase-admin")));
  EXPECT_EQ(admin.json["code"], 2) << admin.body;
}

// One reader buying one chapter 20 times at once is charged once; every request succeeds.
TEST_F(PurchaseTest, ParallelPurchasesOfOneChapterMakeOneRowAndOneDeduction) {
  const Reader r = MakeReader("purchase-race-one@example.com", 100);
  const std::int64_t chapter = MakeChapter(book_, "race", 1, 1, 30);
  auto answers = AllAtOnce(20, [&](int) { return Buy(r, chapter); });
  for (const auto& res : answers) EXPECT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(PurchasesOf(r.id), 1);
  EXPECT_EQ(LedgerRowsOf(r.id), 1);
  EXPECT_EQ(PointsOf(r.id), 70u);
  LedgerAudit();
}

// Points for only some of the chapters bought at once: the balance never goes below zero, and
// every purchase that succeeded was paid.
TEST_F(PurchaseTest, ParallelPurchasesOfDifferentChaptersNeverOverdraw) {
  const Reader r = MakeReader("purchase-race-many@example.com", 35);
  std::vector<std::int64_t> chapters;
  for (int i = 0; i < 12; ++i) {
    chapters.push_back(MakeChapter(book_, "many-" + std::to_string(i), i, 1, 10));
  }
  auto answers = AllAtOnce(12, [&](int i) { return Buy(r, chapters[static_cast<size_t>(i)]); });
  int bought = 0;
  for (const auto& res : answers) {
    if (res.json["code"] == 0) {
      ++bought;
    } else {
      EXPECT_EQ(res.json["message"], "Insufficient points") << res.body;
    }
  }
  EXPECT_EQ(bought, 3);
  EXPECT_EQ(PurchasesOf(r.id), bought);
  EXPECT_EQ(LedgerRowsOf(r.id), bought);
  EXPECT_EQ(PointsOf(r.id), 35u - 10u * static_cast<unsigned>(bought));
  EXPECT_EQ(Scalar("SELECT COALESCE(SUM(points_used), 0) FROM user_chapter_purchases "
                   "WHERE user_id = ?",
                   {r.id}),
            10 * bought);
  LedgerAudit();
}

// Another connection holds the reader's row: the purchase's lock times out (1205). Held
// throughout, every run of the unit times out and the spent budget answers the purchase's own
// failure with nothing written; released after the first run timed out, a later run buys the
// chapter exactly once.
TEST_F(PurchaseTest, HeldReaderRowRunsThePurchaseAgainOrAnswersItsFailure) {
  const Reader r = MakeReader("purchase-held@example.com", 100);
  const std::int64_t chapter = MakeChapter(book_, "held", 1, 1, 30);
  const logic::sChapter chapters({}, State().app->catalogue());
  const model::ChapterAppPurchaseIn in{.Id = chapter, .UserId = r.id};
  fw::db::Database& db = *State().database;
  auto holder = db.Acquire();
  ASSERT_TRUE(holder) << holder.error().What();
  ASSERT_TRUE(db.ExecuteText(*holder, "START TRANSACTION"));
  ASSERT_TRUE(db.ExecuteOn(*holder, "SELECT id FROM users WHERE id = ? FOR UPDATE", {r.id}));

  {
    auto pool = ShortLockWaitPool(1);
    auto refused = chapters.AppPurchase(fw::Ctx(pool.get()), in);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 2) << refused.error().What();
    EXPECT_EQ(refused.error().sub(), "user_query_failed");
    EXPECT_EQ(PointsOf(r.id), 100u);
    EXPECT_EQ(PurchasesOf(r.id), 0);
    EXPECT_EQ(LedgerRowsOf(r.id), 0);
  }

  // Released once the first run has timed out and the unit runs again.
  auto pool = ShortLockWaitPool(3);
  const test_support::LogWatch log;
  std::thread release([&] {
    EXPECT_TRUE(test_support::Eventually([&] { return log.Saw("rolled back; rerun 1 of 3"); }));
    EXPECT_TRUE(db.ExecuteText(*holder, "ROLLBACK"));
  });
  auto bought = chapters.AppPurchase(fw::Ctx(pool.get()), in);
  release.join();
  ASSERT_TRUE(bought) << bought.error().What();
  EXPECT_TRUE(bought->Success);
  EXPECT_EQ(PointsOf(r.id), 70u);
  EXPECT_EQ(PurchasesOf(r.id), 1);
  EXPECT_EQ(LedgerRowsOf(r.id), 1);
  LedgerAudit();
}

}  // namespace
}  // namespace reading_test
