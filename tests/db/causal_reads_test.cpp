// Causal reads (database.default.causalReads): the session variable wsrep_sync_wait that the
// statements of a request run with, for a guest and for a signed-in caller, in each setting,
// statement by statement and inside a unit of work, on plain threads and on an event loop.
// Outside a Galera cluster the variable waits for nothing, but it is set as on a node.
#include <string>
#include <vector>

#include "framework/core/request.h"
#include "tests/db/db_fixture.h"
#include "tests/support/on_loop.h"

namespace dbtest {
namespace {

using fw::db::CausalReads;

// wsrep_sync_wait of the session `ctx`'s statements run on: alone, and as a unit of work's.
struct Seen {
  std::int64_t alone = -1;
  std::int64_t in_unit = -1;
};

Seen SyncWaitOf(const fw::Ctx& ctx) {
  Seen seen;
  auto alone = fw::db::Execute(ctx, "SELECT @@SESSION.wsrep_sync_wait AS w");
  EXPECT_TRUE(alone) << (alone ? "" : alone.error().What());
  if (alone && !alone->rows.empty()) seen.alone = alone->rows.front().Int("w");
  auto unit = fw::db::RunTransaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto read = fw::db::Execute(tx, "SELECT @@SESSION.wsrep_sync_wait AS w");
    if (!read) return fw::Fail(read.error());
    if (!read->rows.empty()) seen.in_unit = read->rows.front().Int("w");
    return fw::Ok();
  });
  EXPECT_TRUE(unit) << (unit ? "" : unit.error().What());
  return seen;
}

class CausalReadsTest : public DbTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CausalReadsTest, SessionsReadAsTheSettingAndTheCallerWant) {
  struct Case {
    CausalReads setting;
    bool signed_in;
    std::int64_t want;
    // A guest's statements that read what is kept for every caller (RequestState::causal).
    bool kept = false;
  };
  const Case cases[] = {
      {CausalReads::kOff, false, 0},       {CausalReads::kOff, true, 0},
      {CausalReads::kSignedIn, false, 0},  {CausalReads::kSignedIn, true, 1},
      {CausalReads::kAll, false, 1},       {CausalReads::kAll, true, 1},
      {CausalReads::kOff, false, 0, true}, {CausalReads::kSignedIn, false, 1, true},
      {CausalReads::kAll, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting " << static_cast<int>(c.setting)
                                      << (c.signed_in ? ", signed in" : ", guest")
                                      << (c.kept ? ", reading for every caller" : ""));
    fw::db::Config config = Shared().config;
    config.causal_reads = c.setting;
    config.pool_size = 1;  // one connection, reused by every statement below
    config.loop_pool_size = 1;
    fw::db::Database database(config);
    fw::RequestState guest;
    guest.causal = c.kept;
    fw::RequestState reader;
    reader.id = 7;
    reader.role = "user";
    reader.jti = "a-token-id";
    reader.causal = true;  // what authentication sets for a signed-in caller
    std::vector<Seen> seen;
    const auto body = [&] {
      // The caller's statements, with a statement of the other kind of caller between them,
      // on the same connection: the session is switched each time the caller changes.
      const fw::Ctx mine(&database, c.signed_in ? &reader : &guest);
      const fw::Ctx other(&database, c.signed_in ? &guest : &reader);
      seen.push_back(SyncWaitOf(mine));
      (void)SyncWaitOf(other);
      seen.push_back(SyncWaitOf(mine));
    };
    if (GetParam()) {
      test_support::OnOneLoop({body});
    } else {
      body();
    }
    for (const Seen& s : seen) {
      EXPECT_EQ(s.alone, c.want);
      EXPECT_EQ(s.in_unit, c.want);
    }
  }
}

std::string WhereName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "Loop" : "PlainThread";
}

INSTANTIATE_TEST_SUITE_P(PlainThreadAndLoop, CausalReadsTest, ::testing::Bool(), WhereName);

}  // namespace
}  // namespace dbtest
