// Fixtures of the sign-in tests: rules, details and readers written directly, counts of what a
// sign-in writes, and `brimlet ledger-audit` run as an operator runs it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/cmd/app.h"
#include "internal/service/registry.h"
#include "tests/api/app_env.h"
#include "tests/support/ledger_audit.h"

namespace signin_test {

using api_test::Insert;
using api_test::Rows;
using api_test::Scalar;
using api_test::State;

// A context on a pool with room for 20 units of work at once (the races).
inline fw::Ctx Wide() {
  static const std::unique_ptr<fw::db::Database> database = [] {
    fw::db::Config wide = State().db;
    wide.pool_size = 32;
    return std::make_unique<fw::db::Database>(wide);
  }();
  return fw::Ctx(database.get());
}

// A rule; `age_days` moves its creation time into the past.
inline std::int64_t AddRule(const std::string& name, std::int64_t status, int age_days = 0) {
  static std::atomic<int> n{0};
  return Insert(
      "INSERT INTO sign_in_reward_rules (rule_name, cycle_days, status, created_at, updated_at) "
      "VALUES (?, 7, ?, UTC_TIMESTAMP() - INTERVAL ? DAY, UTC_TIMESTAMP())",
      {"signin-" + name + "-" + std::to_string(++n), status, std::int64_t{age_days}});
}
inline std::int64_t AddDetail(std::int64_t rule, std::int64_t day, std::int64_t quantity,
                              std::int64_t status = 0) {
  return Insert(
      "INSERT INTO sign_in_reward_details (rule_id, day_number, reward_type, quantity, status, "
      "created_at, updated_at) VALUES (?, ?, 1, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {rule, day, quantity, status});
}
// A reader row without password (the service tests need no token).
inline std::int64_t AddReader() {
  static std::atomic<int> n{0};
  const std::string email = "signin-fixture-" + std::to_string(++n) + "@example.com";
  return Insert(
      "INSERT INTO users (username, email, created_at, updated_at) VALUES (?, ?, "
      "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {email, email});
}

inline std::int64_t Points(std::int64_t user) {
  return Scalar("SELECT points FROM users WHERE id = ?", {user});
}
inline std::int64_t SignIns(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_sign_in_logs WHERE user_id = ?", {user});
}
inline std::int64_t LedgerRows(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_points_logs WHERE user_id = ?", {user});
}

// An instant given as UTC calendar date and time.
inline std::chrono::system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi,
                                                int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// `brimlet ledger-audit` through the command, on the test database; the test server's logger
// is set up again afterwards.
inline test_support::AuditRun LedgerAudit() {
  auto run = test_support::RunLedgerAudit(State().db);
  EXPECT_TRUE(fw::log::Init(api_test::TestConfig(State().db)).has_value());
  return run;
}

inline void ExpectLedgerClean() {
  const auto run = LedgerAudit();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("ledger-audit: clean"), std::string::npos) << run.out;
}

}  // namespace signin_test
