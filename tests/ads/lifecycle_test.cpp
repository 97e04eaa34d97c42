// The ad-event lifecycle through the registered service: each accepted step is recorded once,
// refused steps write nothing, the ad task pays exactly once per watched ad, also when one
// event arrives many times at once, and the ledger stays equal to the balances.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>

#include "internal/cmd/ledger_audit.h"
#include "internal/logic/ad_event_logs/ads.h"
#include "tests/ads/ads_env.h"
#include "utility/encrypt/encrypt.h"

namespace ads_test {
namespace {

constexpr const char* kApp = "com.example.game";

// Builds the payload by plain concatenation without escaping, so `app` must hold no quotes or
// backslashes. EventJson(6) gives
// {"ads_plat_id":3,"ads_category_id":7,"app_package":"com.example.game","status":6}.
std::string EventJson(std::int64_t status, const std::string& app = kApp, std::int64_t plat = 3,
                      std::int64_t category = 7) {
  return R"({"ads_plat_id":)" + std::to_string(plat) + R"(,"ads_category_id":)" +
         std::to_string(category) + R"(,"app_package":")" + app + R"(","status":)" +
         std::to_string(status) + "}";
}

// Encrypts with the same key and vector that AdsSections() writes into the server's configuration;
// they have to match for the service to read the event. A failed encryption marks the test as
// failed but lets it go on with an empty string.
std::string Seal(const std::string& plaintext) {
  auto sealed = encrypt::EncryptAes128CbcBase64(plaintext, kKey, kIv);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

model::AdsUploadIn Event(std::int64_t user, std::int64_t status, const std::string& app = kApp) {
  return In(user, Seal(EventJson(status, app)));
}

// The ASSERT keeps error() from being read on a successful result. It leaves only this helper, so
// the calling test continues with its own checks.
void ExpectCoded(const fw::Result<model::AdsUploadOut>& got, const fw::Error& code,
                 const std::string& sub) {
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(code.Sub(sub))) << got.error().What();
}

std::int64_t Points(std::int64_t user) {
  return Scalar("SELECT points FROM users WHERE id = ?", {user});
}
std::int64_t Lifecycles(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM ad_event_logs WHERE user_id = ?", {user});
}
// Transition rows are tied to a lifecycle through event_id, so the reader is reached by joining
// ad_event_logs. The count covers all lifecycles of the reader.
std::int64_t Transitions(std::int64_t user) {
  return Scalar(
      "SELECT COUNT(*) FROM ad_event_transitions t JOIN ad_event_logs e ON e.id = t.event_id "
      "WHERE e.user_id = ?",
      {user});
}
std::int64_t LedgerRows(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM user_points_logs WHERE user_id = ?", {user});
}
std::int64_t TaskLogs(std::int64_t user) {
  return Scalar("SELECT COUNT(*) FROM task_logs WHERE user_id = ?", {user});
}

// Audits the whole database, not one reader: inconsistent rows left by an earlier test in the same
// process would fail this check too.
void ExpectLedgerClean() {
  auto report = cmd::ledger_audit::Audit(*State().database);
  ASSERT_TRUE(report.has_value()) << report.error().What();
  EXPECT_TRUE(report->Clean()) << cmd::ledger_audit::Describe(*report, State().db.database);
}

class AdLifecycle : public ::testing::Test {
 protected:
  // Leaves exactly one task, an enabled ad task paying 10 points, which the expected balances
  // below build on. The wrapper is needed because the ASSERT inside CaptureLog() would only leave
  // that function, not SetUp.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CaptureLog());
    Rows("DELETE FROM tasks");
    task_ = AddTask(2, 1, 10);
  }

  // Type 2 with status 1 is an enabled ad task; the payout cases below use type 1 and status 2 as
  // the ones that must not pay.
  static std::int64_t AddTask(std::int64_t type, std::int64_t status, std::uint64_t points) {
    return Insert(
        "INSERT INTO tasks (task_type, title, description, reward_points, status, created_at, "
        "updated_at) VALUES (?, 'ad', '', ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {type, points, status});
  }
  // The counter is shared by all tests of the process, so each call yields a new email and a
  // reader without history. That is why tests can count rows per reader without clearing the event
  // and ledger tables.
  static std::int64_t NewReader() {
    static std::atomic<int> n{0};
    const std::string email = "ads-reader-" + std::to_string(++n) + "@example.com";
    return Insert(
        "INSERT INTO users (username, email, created_at, updated_at) VALUES (?, ?, "
        "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {email, email});
  }
  // Sends the states in order and stops at the first refused one. The ASSERT leaves only this
  // helper, so the caller's later checks still run.
  static void Send(std::int64_t user, std::initializer_list<std::int64_t> states,
                   const std::string& app = kApp) {
    for (auto s : states) {
      auto got = Ads().Upload(Db(), Event(user, s, app));
      ASSERT_TRUE(got.has_value()) << "state " << s << ": " << got.error().What();
      EXPECT_TRUE(got->Success);
    }
  }

  // Id of the task added by SetUp; it goes stale in tests that empty the table again.
  std::int64_t task_ = 0;
};

TEST_F(AdLifecycle, WholeSequenceIsOneLifecycleWithFiveStepsAndOnePayout) {
  const auto user = NewReader();
  // Captured lines pile up over the whole process, so the count before sending is the baseline for
  // the five new announcements expected below.
  const auto announced = Logged().Count("MQTT client not initialized");
  Send(user, {2, 4, 6, 8, 10});

  auto rows = Rows("SELECT id, status, status_desc FROM ad_event_logs WHERE user_id = ?", {user});
  ASSERT_EQ(rows.size(), 1u);
  const auto event = rows[0].Int("id");
  EXPECT_EQ(rows[0].Int("status"), 10);
  EXPECT_EQ(rows[0].Text("status_desc"), "已下载");

  auto steps =
      Rows("SELECT from_status, to_status FROM ad_event_transitions WHERE event_id = ? ORDER BY id",
           {event});
  // Fatal on a mismatch, because the lines below index five elements.
  ASSERT_EQ(steps.size(), 5u);
  // The step that opens a lifecycle has no earlier state, which is stored as NULL.
  EXPECT_TRUE(steps[0].IsNull("from_status"));
  const std::int64_t path[] = {2, 4, 6, 8, 10};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i].Int("to_status"), path[i]);
    // Each step must start where the one before it ended: step 2 goes from 4 to 6, step 3 from 6
    // to 8.
    if (i > 0) {
      EXPECT_EQ(steps[i].Int("from_status"), path[i - 1]);
    }
  }

  EXPECT_EQ(Points(user), 10);
  auto ledger = Rows(
      "SELECT change_type, points_change, related_order_id, description FROM user_points_logs "
      "WHERE user_id = ?",
      {user});
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].Int("change_type"), 2);
  EXPECT_EQ(ledger[0].Int("points_change"), 10);
  // For an ad reward this column holds the lifecycle's id in ad_event_logs.
  EXPECT_EQ(ledger[0].Int("related_order_id"), event);
  EXPECT_EQ(ledger[0].Text("description"), "观看广告奖励");
  auto payouts = Rows("SELECT task_id, reward_points FROM task_logs WHERE user_id = ?", {user});
  ASSERT_EQ(payouts.size(), 1u);
  EXPECT_EQ(payouts[0].Int("task_id"), task_);
  EXPECT_EQ(payouts[0].Int("reward_points"), 10);

  // Announced after each of the five commits; no client is registered.
  EXPECT_TRUE(Logged().WaitFor("MQTT client not initialized", announced + 5));
  EXPECT_TRUE(
      Logged().WaitFor("User " + std::to_string(user) + " earned 10 points for watching ad"));
  // This is the step from 6 to 8. The expected text stops after the underscore behind the app
  // name, so the rest of the flow id is left open.
  EXPECT_TRUE(Logged().WaitFor("State transition: 观看完成 -> 已点击, FlowID: flow_" +
                               std::to_string(user) + "_" + kApp + "_"));
  ExpectLedgerClean();
}

TEST_F(AdLifecycle, MoveTheMachineRefusesChangesNothing) {
  const auto user = NewReader();
  Send(user, {2, 4});
  // 8 may not follow 4, since the step to 6 is skipped. The row must stay at 4 with only the two
  // transitions of the accepted events.
  ExpectCoded(Ads().Upload(Db(), Event(user, 8)), ecode::Params, "invalid_state_transition");
  EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE user_id = ?", {user}), 4);
  EXPECT_EQ(Lifecycles(user), 1);
  EXPECT_EQ(Transitions(user), 2);
  // A refusal is logged twice, once with reader and app and once with the flow id; both lines are
  // expected.
  EXPECT_TRUE(Logged().WaitFor("Invalid state transition: 显示成功 -> 已点击 for user " +
                               std::to_string(user) + ", app " + kApp));
  EXPECT_TRUE(Logged().WaitFor("Invalid state transition: 显示成功 -> 已点击, FlowID: flow_" +
                               std::to_string(user)));
}

// Which row the next event continues, and when it opens a new one.
TEST_F(AdLifecycle, NewLifecyclesAndPayouts) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> states;
    std::int64_t lifecycles;
    std::vector<std::int64_t> final_states;  // by id
    std::int64_t points;
  };
  // Example: {2, 4, 2} moves the first row to 4, then the second 2 opens another row, so the
  // states by id are {4, 2} and nothing is paid. In {2, 4, 6, 2, 4, 6} both rows reach 6, giving 2
  // * 10 = 20 points.
  const Case cases[] = {
      {"after the terminal 10 an event with 4 opens a row", {2, 4, 6, 8, 10, 4}, 2, {10, 4}, 10},
      {"a fetch event opens a row beside an open one", {2, 4, 2}, 2, {4, 2}, 0},
      {"a first event with 6 opens at 6 and pays", {6}, 1, {6}, 10},
      {"a terminal first event ends at once", {3, 4}, 2, {3, 4}, 0},
      {"an unknown state opens a row nothing continues", {42}, 1, {42}, 0},
      {"each watched ad pays", {2, 4, 6, 2, 4, 6}, 2, {6, 6}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto user = NewReader();
    // Loops here because Send takes an initializer_list, which cannot be made from the case's
    // vector.
    for (auto s : c.states) {
      auto got = Ads().Upload(Db(), Event(user, s));
      ASSERT_TRUE(got.has_value()) << s << ": " << got.error().What();
    }
    EXPECT_EQ(Lifecycles(user), c.lifecycles);
    std::vector<std::int64_t> finals;
    for (const auto& row :
         Rows("SELECT status FROM ad_event_logs WHERE user_id = ? ORDER BY id", {user})) {
      finals.push_back(row.Int("status"));
    }
    EXPECT_EQ(finals, c.final_states);
    EXPECT_EQ(Points(user), c.points);
    // Each payout is worth the 10 points set in SetUp, so points / 10 is the number of payouts: 20
    // points mean two ledger rows and two task logs. A different reward there would break this
    // division.
    EXPECT_EQ(LedgerRows(user), c.points / 10);
    EXPECT_EQ(TaskLogs(user), c.points / 10);
    // Every accepted event writes one transition, the opening one included, so the total equals
    // the number of events sent.
    EXPECT_EQ(Transitions(user), static_cast<std::int64_t>(c.states.size()));
  }
  // A lifecycle with an unknown state is stored with its display name and refuses to move.
  const auto user = NewReader();
  Send(user, {42});
  EXPECT_EQ(Rows("SELECT status_desc FROM ad_event_logs WHERE user_id = ?", {user})
                .at(0)
                .Text("status_desc"),
            "未知状态");
  // The row at 42 still counts as the current lifecycle, so 4 is refused instead of opening a new
  // row, unlike after the terminal states 3 and 10.
  ExpectCoded(Ads().Upload(Db(), Event(user, 4)), ecode::Params, "invalid_state_transition");
  ExpectLedgerClean();
}

// The newest lifecycle is the latest `created_at`, then the greatest id.
TEST_F(AdLifecycle, NewestIsLatestCreatedThenGreatestId) {
  for (const bool older_first : {false, true}) {
    SCOPED_TRACE(older_first ? "lower id created later" : "same time, greater id");
    const auto user = NewReader();
    // A second 2 opens its own row beside the first, which gives two open lifecycles of the same
    // ad to choose between.
    Send(user, {2, 2});
    auto ids = Rows("SELECT id FROM ad_event_logs WHERE user_id = ? ORDER BY id", {user});
    ASSERT_EQ(ids.size(), 2u);
    const auto low = ids[0].Int("id");
    const auto high = ids[1].Int("id");
    // The times are set by hand so that the outcome does not depend on how quickly the two events
    // ran. In the first pass both rows share one time and the greater id wins; in the second the
    // lower id is dated 2030 against 2025 and wins despite its id.
    Rows("UPDATE ad_event_logs SET created_at = ? WHERE id = ?",
         {std::string(older_first ? "2030-01-01 00:00:00" : "2025-01-01 00:00:00"), low});
    Rows("UPDATE ad_event_logs SET created_at = '2025-01-01 00:00:00' WHERE id = ?", {high});
    Send(user, {4});
    const auto moved = older_first ? low : high;
    const auto kept = older_first ? high : low;
    EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE id = ?", {moved}), 4);
    EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE id = ?", {kept}), 2);
  }
}

// Other ads of the same reader (another platform, category or app) have lifecycles of their own.
TEST_F(AdLifecycle, EachAdHasItsOwnLifecycle) {
  const auto user = NewReader();
  Send(user, {2, 4});
  // Each payload changes just one of app, platform and category, so each of the three has to
  // separate lifecycles by itself.
  for (const auto& json :
       {EventJson(6, "com.other.app"), EventJson(6, kApp, 4), EventJson(6, kApp, 3, 8)}) {
    auto got = Ads().Upload(Db(), In(user, Seal(json)));
    ASSERT_TRUE(got.has_value()) << json << ": " << got.error().What();
  }
  EXPECT_EQ(Lifecycles(user), 4);
  // The lowest id is the reader's original lifecycle; it must still be at 4, untouched by the
  // events of the other ads.
  EXPECT_EQ(
      Scalar("SELECT status FROM ad_event_logs WHERE user_id = ? ORDER BY id LIMIT 1", {user}), 4);
  // Each of the three other lifecycles opens directly at 6 and pays: 3 * 10 = 30.
  EXPECT_EQ(Points(user), 30);
}

TEST_F(AdLifecycle, PayoutNeedsAnEnabledAdTaskWithPoints) {
  struct Case {
    const char* name;
    std::int64_t type, status;
    std::uint64_t points;
    std::int64_t paid;
    std::int64_t task_logs;
  };
  // The first three cases each spoil one condition: status, type or reward. The last meets them
  // all and also shows that the amount comes from the task row, 25 instead of the usual 10.
  const Case cases[] = {
      {"no enabled ad task", 2, 2, 10, 0, 0},
      {"a task of another type", 1, 1, 10, 0, 0},
      {"an ad task paying 0", 2, 1, 0, 0, 0},
      {"an ad task paying 25", 2, 1, 25, 25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the task from SetUp or the previous case, so the case's own task is the only
    // candidate.
    Rows("DELETE FROM tasks");
    AddTask(c.type, c.status, c.points);
    const auto user = NewReader();
    Send(user, {2, 4, 6});
    EXPECT_EQ(Points(user), c.paid);
    EXPECT_EQ(LedgerRows(user), c.task_logs);
    EXPECT_EQ(TaskLogs(user), c.task_logs);
    // A missing payout does not refuse the event: the lifecycle still advances to 6.
    EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE user_id = ?", {user}), 6);
  }
  EXPECT_TRUE(Logged().WaitFor("No active ad task found"));
  // A soft-deleted ad task pays nothing either.
  Rows("UPDATE tasks SET deleted_at = UTC_TIMESTAMP()");
  // The task left from the last case is enabled and pays 25, so the deletion mark alone is what
  // must stop the payout.
  const auto user = NewReader();
  Send(user, {6});
  EXPECT_EQ(Points(user), 0);
  ExpectLedgerClean();
}

// A reward the ledger's 32-bit change cannot hold is refused as a whole: balance and ledger
// would otherwise disagree.
TEST_F(AdLifecycle, RewardBeyondTheLedgerRangeWritesNothing) {
  Rows("DELETE FROM tasks");
  // Above 2,147,483,647, the largest signed 32-bit value.
  AddTask(2, 1, 3'000'000'000ULL);
  const auto user = NewReader();
  Send(user, {2, 4});
  ExpectCoded(Ads().Upload(Db(), Event(user, 6)), ecode::Fail, "user_points_update_failed");
  EXPECT_EQ(Points(user), 0);
  // The refused payout takes the state step with it: the row stays at 4 and no third transition
  // appears.
  EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE user_id = ?", {user}), 4);
  EXPECT_EQ(Transitions(user), 2);
  ExpectLedgerClean();
}

TEST_F(AdLifecycle, ReaderThatIsGoneGetsNothingWritten) {
  const auto gone = NewReader();
  Rows("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone});
  // Covers a soft-deleted account and an id that was never handed out; both must get the same
  // error and leave no rows.
  for (const std::int64_t user : {gone, std::int64_t{987654321}}) {
    ExpectCoded(Ads().Upload(Db(), Event(user, 6)), ecode::NotFound, "user_not_found");
    EXPECT_EQ(Lifecycles(user), 0);
    EXPECT_EQ(LedgerRows(user), 0);
  }
}

// 20 copies of one event at once: the reader's row lock lets them decide one after the other,
// so one is accepted and pays, the others find the step already taken. Holds with no lifecycle
// yet, with an open one and after a finished one.
TEST_F(AdLifecycle, TwentySimultaneousCopiesOfOneEventPayOnce) {
  struct Case {
    const char* name;
    // Accepted one by one before the race to bring the reader into the starting position.
    std::vector<std::int64_t> before;
    std::int64_t lifecycles;
    std::int64_t points;  // after the race
  };
  // In the last case the earlier lifecycle has already paid 10, and the racing event opens a
  // second one at 6 that pays another 10, hence two lifecycles and 20 points.
  const Case cases[] = {
      {"no lifecycle yet", {}, 1, 10},
      {"an open lifecycle at 4", {2, 4}, 1, 10},
      {"after a finished lifecycle", {2, 4, 6, 8, 10}, 2, 20},
  };
  constexpr int kCopies = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto user = NewReader();
    for (auto s : c.before) ASSERT_TRUE(Ads().Upload(Db(), Event(user, s)).has_value());
    // Sealed once before the threads start, so all of them send exactly the same bytes.
    const auto event = Event(user, 6);
    // Holds each thread until all have arrived, so the uploads overlap. The count must equal the
    // number of threads: with fewer arrivals the waiting ones would never be released.
    std::latch start(kCopies);
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    // Keeps unexpected errors apart from the expected refusals, so a database failure cannot pass
    // for a correctly refused copy.
    std::atomic<int> other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCopies; ++i) {
      // Capturing by reference is fine because the threads are joined before this iteration's
      // locals go out of scope.
      threads.emplace_back([&] {
        start.arrive_and_wait();
        auto got = Ads().Upload(Db(), event);
        if (got) {
          ++accepted;
        } else if (got.error().Is(ecode::Params.Sub("invalid_state_transition"))) {
          ++refused;
        } else {
          ++other;
          ADD_FAILURE() << got.error().What();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), kCopies - 1);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(Lifecycles(user), c.lifecycles);
    // The race adds exactly one transition to those of the preparation: 5 + 1 = 6 after a finished
    // lifecycle.
    EXPECT_EQ(Transitions(user), static_cast<std::int64_t>(c.before.size()) + 1);
    EXPECT_EQ(Points(user), c.points);
    EXPECT_EQ(LedgerRows(user), c.points / 10);
    EXPECT_EQ(TaskLogs(user), c.points / 10);
    ExpectLedgerClean();
  }
}

// Distinct readers do not wait for each other's lock: 20 readers watching at once are all paid.
TEST_F(AdLifecycle, TwentyReadersAtOnceAreAllPaid) {
  constexpr int kReaders = 20;
  std::vector<std::int64_t> users;
  for (int i = 0; i < kReaders; ++i) {
    users.push_back(NewReader());
    // Everyone is brought to 4 one after the other, so that only the paying step runs
    // concurrently.
    Send(users.back(), {2, 4});
  }
  std::latch start(kReaders);
  std::vector<std::thread> threads;
  for (auto user : users) {
    // The reader's id is copied because the loop variable changes while the threads run; the latch
    // outlives them and can be shared by reference.
    threads.emplace_back([&, user] {
      start.arrive_and_wait();
      auto got = Ads().Upload(Db(), Event(user, 6));
      EXPECT_TRUE(got.has_value()) << got.error().What();
    });
  }
  for (auto& t : threads) t.join();
  for (auto user : users) EXPECT_EQ(Points(user), 10);
  ExpectLedgerClean();
}

}  // namespace
}  // namespace ads_test
