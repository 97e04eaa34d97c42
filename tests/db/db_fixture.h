// Shared fixture of the data-access tests: one fresh database per test binary, tables emptied
// before each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "framework/db/db.h"
#include "tests/support/test_database.h"

namespace dbtest {

struct SharedDatabase {
  fw::db::Config config;
  std::unique_ptr<fw::db::Database> db;
};

inline SharedDatabase& Shared() {
  static SharedDatabase shared = [] {
    SharedDatabase s;
    s.config = test_support::FreshDatabase("brimlet_test_db");
    s.db = std::make_unique<fw::db::Database>(s.config);
    return s;
  }();
  return shared;
}

inline bool IsDateTimeText(const std::string& s) {
  static const std::regex pattern(R"(\d{4}-\d{2}-\d{2} (0\d|1\d|2[0-3]):[0-5]\d:[0-5]\d)");
  return std::regex_match(s, pattern);
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    ASSERT_TRUE(result) << result.error().What();
  }
};

}  // namespace dbtest
