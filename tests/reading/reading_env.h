// The server for the reading tests, on a database of its own. The stored policy holds one row
// the built-in policy does not have: readers may clear their reading history, a route no
// built-in rule admits. Stored rows are read at start-up, so the row is written before it.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "tests/api/catalogue_fixtures.h"
#include "tests/support/ledger_audit.h"

namespace reading_test {

using api_test::Bearer;
using api_test::Client;
using api_test::Exec;
using api_test::Scalar;
using api_test::State;

inline constexpr const char* kDatabase = "brimlet_reading_test";

// The server's set-up: the stored policy row is written before start-up reads the policy.
inline test_support::AppSetUp ReadingSetUp() {
  return {.database = kDatabase, .before_build = [] {
            Exec(
                "INSERT INTO policy_rule (p_type, v0, v1, v2, v3) VALUES ('p', 'user', "
                "'/book/history/remove', 'POST', '移除阅读记录')");
          }};
}

inline std::uint64_t PointsOf(std::int64_t user) {
  return static_cast<std::uint64_t>(Scalar("SELECT points FROM users WHERE id = ?", {user}));
}

// Sets a reader's balance the way the system changes balances: with a ledger row for the
// difference (an earned reward, or a spend), so the ledger audit stays clean.
inline void SetBalance(std::int64_t user, std::uint64_t points) {
  const auto change = static_cast<std::int64_t>(points) - static_cast<std::int64_t>(PointsOf(user));
  if (change == 0) return;
  Exec("UPDATE users SET points = ? WHERE id = ?", {points, user});
  Exec(
      "INSERT INTO user_points_logs (user_id, change_type, points_change, description, "
      "created_at) VALUES (?, ?, ?, 'test balance', UTC_TIMESTAMP())",
      {user, std::int64_t{change < 0 ? 1 : 2}, change});
}

// A reader with that balance; answers the id and a token.
struct Reader {
  std::int64_t id = 0;
  test_support::HeaderList auth;
};
inline Reader MakeReader(const std::string& email, std::uint64_t points = 0) {
  Reader r;
  const std::string token = api_test::ReaderToken(email);
  r.id = api_test::RegisterReader(email);
  r.auth = Bearer(token);
  SetBalance(r.id, points);
  return r;
}

// A chapter row; answers its id.
inline std::int64_t MakeChapter(std::int64_t book, const std::string& title, std::int64_t sort,
                                std::int64_t locked = 0, std::int64_t price = 0) {
  auto done = State().database->Execute(
      "INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, "
      "created_at, updated_at) VALUES (?, ?, 'text', ?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {book, title, sort, locked, price});
  api_test::CatalogueWritten();
  EXPECT_TRUE(done.has_value()) << title;
  return done ? done->insert_id : 0;
}

// `n` copies of `call` at once, started together; answers their responses in start order.
template <class Call>
std::vector<test_support::HttpResponse> AllAtOnce(int n, Call call) {
  std::promise<void> go;
  std::shared_future<void> ready = go.get_future().share();
  std::vector<std::future<test_support::HttpResponse>> runs;
  for (int i = 0; i < n; ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      ready.wait();
      return call(i);
    }));
  }
  go.set_value();
  std::vector<test_support::HttpResponse> out;
  for (auto& run : runs) out.push_back(run.get());
  return out;
}

// `brimlet ledger-audit` on the test database, as an operator runs it; answers its exit status,
// which must be 0 (clean).
inline int LedgerAudit() {
  const auto run = test_support::RunLedgerAudit(State().db);
  // The command set up the process's logger for itself; the server's comes back.
  EXPECT_TRUE(fw::log::Init(api_test::TestConfig(State().db)).has_value());
  EXPECT_EQ(run.status, 0) << run.out;
  return run.status;
}

}  // namespace reading_test
