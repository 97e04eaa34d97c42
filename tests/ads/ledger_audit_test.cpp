// `brimlet ledger-audit` as an operator runs it: from the configuration file named by
// APP_CONFIG, on a database of its own; a consistent ledger passes, a balance changed behind
// the ledger's back and ledger rows of an account that is gone fail it. The demo data passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/db/migrate.h"
#include "internal/cmd/app.h"
#include "internal/cmd/ledger_audit.h"
#include "tests/ads/ads_env.h"
#include "tests/support/ledger_audit.h"
#include "tests/support/test_database.h"

namespace ads_test {
namespace {

namespace fs = std::filesystem;

// Runs `brimlet ledger-audit ARGS...` on database `name` and restores the test's log capture.
test_support::AuditRun Audit(const std::string& name, std::vector<std::string> args = {},
                             int port = 0) {
  fw::db::Config db = test_support::ServerConfig();
  db.database = name;
  if (port != 0) db.port = port;
  auto run = test_support::RunLedgerAudit(db, std::move(args));
  CaptureLog();
  return run;
}

class LedgerAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = test_support::FreshDatabase("brimlet_ads_audit");
    db_ = std::make_unique<fw::db::Database>(config_);
  }
  std::int64_t Exec(const std::string& sql, std::vector<fw::db::Value> args = {}) {
    auto done = db_->Execute(sql, args);
    EXPECT_TRUE(done.has_value()) << sql << ": " << done.error().What();
    return done ? done->insert_id : 0;
  }
  std::int64_t Reader(const std::string& email, std::uint64_t points) {
    return Exec(
        "INSERT INTO users (username, email, points, created_at, updated_at) VALUES (?, ?, ?, "
        "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {email, email, points});
  }
  void Ledger(std::int64_t user, std::int64_t change) {
    Exec(
        "INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, "
        "description, created_at) VALUES (?, ?, ?, 0, 'fixture', UTC_TIMESTAMP())",
        {user, std::int64_t{change < 0 ? 1 : 2}, change});
  }

  fw::db::Config config_;
  std::unique_ptr<fw::db::Database> db_;
};

TEST_F(LedgerAudit, ConsistentLedgerPassesAndEveryDifferenceIsReported) {
  const auto spender = Reader("spender@example.com", 30);
  Ledger(spender, 50);
  Ledger(spender, -20);
  Reader("newcomer@example.com", 0);  // no rows, no points
  const auto zero = Reader("zero@example.com", 0);
  Ledger(zero, 0);  // a reward of 0 points
  // A soft-deleted account is not a live reader; it holds no ledger rows here.
  const auto left = Reader("left@example.com", 5);
  Exec("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {left});

  auto clean = Audit("brimlet_ads_audit");
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_NE(clean.out.find("3 live readers checked, 0 balances differ"), std::string::npos)
      << clean.out;
  EXPECT_NE(clean.out.find("ledger-audit: clean"), std::string::npos);

  // A balance changed without a ledger row.
  Exec("UPDATE users SET points = points + 1 WHERE id = ?", {spender});
  auto tampered = Audit("brimlet_ads_audit");
  EXPECT_EQ(tampered.status, 1);
  EXPECT_NE(tampered.out.find("balance differs: user " + std::to_string(spender) +
                              ": points 31, ledger sum 30 (2 rows)"),
            std::string::npos)
      << tampered.out;
  EXPECT_NE(tampered.out.find("ledger-audit: FAILED"), std::string::npos);
  Exec("UPDATE users SET points = points - 1 WHERE id = ?", {spender});

  // Ledger rows of an account that never existed, and of one soft-deleted since.
  Ledger(424242, 7);
  Ledger(left, 5);
  auto orphans = Audit("brimlet_ads_audit");
  EXPECT_EQ(orphans.status, 1);
  EXPECT_NE(orphans.out.find("account gone: user 424242: 1 ledger rows, sum 7"), std::string::npos)
      << orphans.out;
  EXPECT_NE(
      orphans.out.find("account gone: user " + std::to_string(left) + ": 1 ledger rows, sum 5"),
      std::string::npos)
      << orphans.out;
  EXPECT_EQ(orphans.out.find("balance differs"), std::string::npos);
}

TEST_F(LedgerAudit, DemoDataPasses) {
  std::ifstream in(std::string(BRIMLET_SOURCE_DIR) + "/db/demo.sql");
  std::stringstream text;
  text << in.rdbuf();
  auto lease = db_->Acquire();
  ASSERT_TRUE(lease.has_value());
  for (const auto& statement : fw::db::migrate::SplitStatements(text.str())) {
    auto done = db_->ExecuteText(*lease, statement);
    ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().What();
  }
  // The demo reader as scripts/run adds it.
  ASSERT_TRUE(db_->ExecuteText(*lease,
                               "INSERT IGNORE INTO users (username, password_hash, email, "
                               "created_at, updated_at) VALUES ('reader', 'x', "
                               "'reader@example.com', UTC_TIMESTAMP(), UTC_TIMESTAMP())")
                  .has_value());
  lease->Release();
  auto run = Audit("brimlet_ads_audit");
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(LedgerAudit, ArgumentsAndUnreachableDatabase) {
  EXPECT_EQ(Audit("brimlet_ads_audit", {"--help"}).status, 0);
  EXPECT_EQ(Audit("brimlet_ads_audit", {"--bogus"}).status, 2);
  EXPECT_EQ(Audit("brimlet_ads_audit_missing").status, 3);
  EXPECT_EQ(Audit("brimlet_ads_audit", {}, /*port=*/1).status, 3);
}

}  // namespace
}  // namespace ads_test
