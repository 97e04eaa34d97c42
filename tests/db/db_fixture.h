// Shared fixture of the data-access tests: one fresh database per test binary, tables emptied
// before each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/db/db.h"
#include "tests/support/test_database.h"

namespace dbtest {

// Gives the data-access tests one database and a clean start. The first call of Shared makes the
// database and opens a Database on it; later calls return the same pair. SetUp empties the listed
// tables before each test, so rows do not carry over, while the connections do. Tests that need
// other settings copy the config and build their own Database from it.
struct SharedDatabase {
  fw::db::Config config;
  std::unique_ptr<fw::db::Database> db;
};

inline SharedDatabase& Shared() {
  // A function-local static: the lambda runs once, at the first call, even when threads race for
  // it.
  static SharedDatabase shared = [] {
    SharedDatabase s;
    s.config = test_support::FreshDatabase("brimlet_test_db");
    s.db = std::make_unique<fw::db::Database>(s.config);
    return s;
  }();
  return shared;
}

// "YYYY-MM-DD HH:MM:SS" with hours 00 to 23, minutes and seconds 00 to 59.
inline bool IsDateTimeText(const std::string& s) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (s.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  // Reads two digits as a number, "23" as 2 * 10 + 3. It relies on the loop above having proved
  // that they are digits.
  auto two = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  return two(11) <= 23 && two(14) <= 59 && two(17) <= 59;
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A table that a new test writes to has to be in this list, or its rows stay for the tests
    // that follow.
    test_support::Truncate(Shared().config,
                           {"books", "authors", "categories", "users", "chapters", "bookshelves",
                            "sign_in_reward_rules", "system", "book_recommendations"});
  }

  static fw::db::Database& db() { return *Shared().db; }
  static fw::Ctx ctx() { return fw::Ctx(&db()); }

  // One row read with plain SQL, past the layer's rules (sees soft-deleted rows).
  static fw::db::Row Raw(const std::string& sql, const std::vector<fw::db::Value>& args = {}) {
    auto result = db().Execute(sql, args);
    EXPECT_TRUE(result) << (result ? "" : result.error().What());
    if (!result || result->rows.empty()) return {};
    return result->rows.front();
  }
  static std::int64_t RawCount(const std::string& table) {
    return Raw("SELECT COUNT(1) AS n FROM `" + table + "`").Int("n");
  }
  static void RawExec(const std::string& sql, const std::vector<fw::db::Value>& args = {}) {
    auto result = db().Execute(sql, args);
    // A failure here ends this helper only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(result) << result.error().What();
  }
};

}  // namespace dbtest
