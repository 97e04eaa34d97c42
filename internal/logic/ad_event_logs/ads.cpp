/*
 * Takes an encrypted ad event from a device, records it as a step in that ad's lifecycle and pays
 * the reader once the ad is watched to the end. Upload decrypts and checks the payload, then runs
 * Step in one transaction, which locks the reader, picks or opens the lifecycle row, writes the
 * row and its transition, and calls PayAdTask for a completed watch. The message to the queue goes
 * out only after that transaction has succeeded, and its failure does not change the answer to the
 * device.
 */
#include "internal/logic/ad_event_logs/ads.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <limits>
#include <tuple>

#include <nlohmann/json.hpp>

#include "framework/core/text.h"
#include "framework/db/db.h"
#include "internal/consts/ads.h"
#include "internal/dao/ad_event_logs.h"
#include "internal/dao/ad_event_transitions.h"
#include "internal/dao/task_logs.h"
#include "internal/dao/tasks.h"
#include "internal/dao/users.h"
#include "internal/logic/ledger/ledger.h"
#include "internal/model/do/ad_event_logs.h"
#include "internal/model/do/ad_event_transitions.h"
#include "internal/model/do/task_logs.h"
#include "utility/ecode/ecode.h"
#include "utility/encrypt/encrypt.h"

namespace logic {
namespace {

using consts::AdState;

// PayAdTask matches this value and the next against `task_type` and `status` of the `tasks` table,
// so they have to agree with the rows stored there.
constexpr std::uint64_t kAdTaskType = 2;
constexpr std::int64_t kTaskEnabled = 1;
// Means "reward for watching an ad" and is the description given to the ledger entry.
constexpr const char* kAdRewardText = "观看广告奖励";
// Means "user action" and is the reason handed to the state machine with each transition.
constexpr const char* kUserAction = "用户操作";

// The lifecycle row the next event continues.
struct Lifecycle {
  std::int64_t Id = 0;
  std::int64_t Status = 0;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::AdEventLogsColumns::Id, &Lifecycle::Id),
                      fw::db::Col(model::AdEventLogsColumns::Status, &Lifecycle::Status)};
  }
};

// The enabled ad task.
struct AdTask {
  std::int64_t Id = 0;
  std::uint64_t RewardPoints = 0;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::TasksColumns::Id, &AdTask::Id),
                      fw::db::Col(model::TasksColumns::RewardPoints, &AdTask::RewardPoints)};
  }
};

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// User 7 with package "com.app" at second 1700000000 gives "flow_7_com.app_1700000000". Two calls
// for the same user and package within one second give the same text, so it is not a unique key.
std::string generateFlowID(std::int64_t user, const std::string& app_package) {
  return "flow_" + std::to_string(user) + "_" + app_package + "_" + std::to_string(NowSeconds());
}

fw::Error JsonError(const std::string& why) {
  return fw::Error::Internal("json unmarshal failed: " + why);
}

// An integer member of the payload: absent or null leaves `out` as it is; anything but an
// integer within the 32-bit range of the columns is refused.
fw::Status ReadInt(const nlohmann::json& object, const char* key, std::int64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fw::Ok();
  // The parser stores non-negative integers as unsigned, so this branch has only the upper bound
  // to check: 2147483647 passes and 2147483648 is refused. It must come before the
  // is_number_integer test, which is true for unsigned values too.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return fw::Fail(JsonError(std::string(key) + " is out of range"));
    }
    out = static_cast<std::int64_t>(v);
    return fw::Ok();
  }
  // Only negative numbers from the parser get this far, so the lower bound is enough: -2147483648
  // passes and -2147483649 is refused. A value such as 1.0 is a float and falls through to the
  // type error below.
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min()) {
      return fw::Fail(JsonError(std::string(key) + " is out of range"));
    }
    out = v;
    return fw::Ok();
  }
  return fw::Fail(JsonError(std::string("cannot unmarshal ") + it->type_name() + " into " + key +
                            " of type int"));
}

}  // namespace

// `clients` may be null: publishToMQTT checks the pointer before looking up a client.
sAds::sAds(AdsSettings settings, std::shared_ptr<const mqtt::Registry> clients)
    : stateMachine(consts::AdLifecycle()),
      settings_(std::move(settings)),
      clients_(std::move(clients)) {}

fw::Result<model::AdsData> sAds::DecryptAdsData(std::string_view text) const {
  auto plain = encrypt::DecryptAes128CbcBase64(text, settings_.aes_key, settings_.aes_iv);
  if (!plain) return fw::Fail(plain.error());
  // With exceptions off, malformed text yields a discarded value instead of a throw, which the
  // next line turns into an ordinary error.
  const auto json = nlohmann::json::parse(*plain, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return fw::Fail(JsonError("not JSON"));
  if (!json.is_object()) {
    return fw::Fail(
        JsonError(std::string("cannot unmarshal ") + json.type_name() + " into an object"));
  }
  // Members missing from the JSON keep the defaults of AdsData, and unknown members are ignored.
  // Upload decides afterwards whether the ids and the package name are usable.
  model::AdsData data;
  FW_TRY(ReadInt(json, "ads_plat_id", data.AdsPlatId));
  FW_TRY(ReadInt(json, "ads_category_id", data.AdsCategoryId));
  FW_TRY(ReadInt(json, "status", data.Status));
  if (const auto it = json.find("app_package"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) {
      return fw::Fail(JsonError(std::string("cannot unmarshal ") + it->type_name() +
                                " into app_package of type string"));
    }
    data.AppPackage = it->get<std::string>();
  }
  return data;
}

fw::Result<model::AdsUploadOut> sAds::Upload(const fw::Ctx& ctx,
                                             const model::AdsUploadIn& in) const {
  auto data = DecryptAdsData(in.Data);
  if (!data) {
    // The precise reason stays in the debug log; the caller gets the same answer for a decryption
    // failure, bad JSON or a wrongly typed member.
    spdlog::debug("ad payload of user {} refused: {}", in.UserId, data.error().What());
    return fw::Fail(ecode::Fail.Sub("data_decrypt_failed"));
  }
  if (data->AdsPlatId <= 0 || data->AdsCategoryId <= 0 || data->AppPackage.empty()) {
    return fw::Fail(ecode::Params.Sub("invalid_ads_data"));
  }
  // Step must use the `tx` context it is given for every query, since work done on `ctx` would not
  // belong to this transaction or its row lock.
  auto done = dao::AdEventLogs.Transaction(
      ctx, [&](const fw::Ctx& tx) -> fw::Status { return Step(tx, in.UserId, *data); });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("database_save_failed")));
  // Runs after the transaction, so the reader's row is not held locked during a network call and
  // no message announces a step that failed to save.
  publishToMQTT(ctx, in, *data);
  return model::AdsUploadOut{.Success = true};
}

fw::Status sAds::Step(const fw::Ctx& tx, std::int64_t user, const model::AdsData& data) const {
  const auto& logs = dao::AdEventLogs.Columns();
  const int state = static_cast<int>(data.Status);
  const std::string& app = data.AppPackage;
  // The package name is device text: log lines (and the flow id, which only the state
  // machine's log lines carry) get it escaped.
  const std::string app_text = fw::LogText(app);

  // The reader's row is locked first: every upload of one reader waits here for the one before
  // it to commit, so no two of them decide on the same lifecycle row (or on its absence) at
  // once, across processes too. A reader that is gone gets nothing written.
  auto reader = dao::Users.Ctx(tx).WherePri(user).LockUpdate().Exists();
  // The outer result tells whether the query worked, the inner value whether the reader exists;
  // the two cases get different answers.
  if (!reader) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*reader) return fw::Fail(ecode::NotFound.Sub("user_not_found"));

  // 1. A new lifecycle, or the continuation of the newest one of this ad.
  bool continuing = false;
  Lifecycle current;
  // A fetch state opens a new lifecycle without looking at earlier rows, so an unfinished one of
  // the same ad keeps its status and the new row becomes the newest.
  if (consts::IsFetchState(state)) {
    spdlog::info("Starting new ad lifecycle with fetch state for user {}, app {}, state: {}", user,
                 app_text, consts::AdStateName(state));
  } else {
    // The id breaks ties in `created_at`: if rows 10 and 11 carry the same time, row 11 is taken
    // as the newest.
    auto newest = dao::AdEventLogs.Ctx(tx)
                      .Where(logs.UserId, user)
                      .Where(logs.AdsPlatId, data.AdsPlatId)
                      .Where(logs.AdsCategoryId, data.AdsCategoryId)
                      .Where(logs.AppPackage, app)
                      .OrderBy(logs.CreatedAt, fw::db::kDesc)
                      .OrderBy(logs.Id, fw::db::kDesc)
                      .OneAs<Lifecycle>();
    // A failed read is not taken for "no row": that would open a second lifecycle of the ad.
    if (!newest) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
    // Three levels are told apart here: `!newest` is a failed query, `!*newest` is no matching
    // row, and `**newest` is the row itself.
    if (!*newest) {
      spdlog::info("First ad upload for user {}, app {}", user, app_text);
    } else if (stateMachine.IsTerminalState(static_cast<int>((*newest)->Status))) {
      spdlog::info("Starting new ad lifecycle after terminal state for user {}, app {}", user,
                   app_text);
    } else {
      continuing = true;
      current = **newest;
      spdlog::info("Continuing ad lifecycle for user {}, app {}, from state {} to {}", user,
                   app_text, current.Status, state);
    }
  }

  // 2.-3. The move, checked by the state machine.
  const std::string flow = generateFlowID(user, app_text);
  const int from = static_cast<int>(current.Status);
  if (continuing) {
    // The check comes before the first write, and the state machine's own error is returned
    // unchanged. A step that opens a lifecycle has no earlier state to move from and skips this.
    if (auto moved = stateMachine.Transition(tx, flow, user, from, state, kUserAction); !moved) {
      spdlog::warn("Invalid state transition: {} -> {} for user {}, app {}",
                   consts::AdStateName(from), consts::AdStateName(state), user, app_text);
      return fw::Fail(moved.error());
    }
  }

  // 4. The lifecycle row.
  std::int64_t event = current.Id;
  model::do_::AdEventLogs row;
  row.Status = data.Status;
  row.StatusDesc = std::string(consts::AdStateName(state));
  if (continuing) {
    auto updated = dao::AdEventLogs.Ctx(tx).WherePri(event).Update(row);
    if (!updated) return fw::Fail(ecode::Fail.Sub("database_update_failed"));
  } else {
    // The reader, ad ids and package are set only on insert, as they identify the lifecycle; a
    // continuation sets just the status and its text.
    row.UserId = user;
    row.AdsPlatId = data.AdsPlatId;
    row.AdsCategoryId = data.AdsCategoryId;
    row.AppPackage = app;
    auto id = dao::AdEventLogs.Ctx(tx).Insert(row);
    if (!id) return fw::Fail(ecode::Fail.Sub("database_save_failed"));
    event = *id;
  }

  // 5. The accepted step (no previous state when it opened the lifecycle).
  model::do_::AdEventTransitions step;
  step.EventId = event;
  if (continuing) step.FromStatus = current.Status;
  step.ToStatus = data.Status;
  if (auto saved = dao::AdEventTransitions.Ctx(tx).Insert(step); !saved) {
    return fw::Fail(ecode::Fail.Sub("transition_save_failed"));
  }

  // 6. An ad watched to the end pays the ad task.
  if (state == +AdState::WatchCompleted) FW_TRY(PayAdTask(tx, user, event));
  return fw::Ok();
}

fw::Status sAds::PayAdTask(const fw::Ctx& tx, std::int64_t user, std::int64_t event) const {
  const auto& tasks = dao::Tasks.Columns();
  // If several ad tasks are enabled, the one with the lowest id pays: of tasks 3 and 8, task 3 is
  // used.
  auto task = dao::Tasks.Ctx(tx)
                  .Where(tasks.TaskType, kAdTaskType)
                  .Where(tasks.Status, kTaskEnabled)
                  .OrderBy(tasks.Id)
                  .OneAs<AdTask>();
  if (!task) {
    spdlog::error("Failed to query ad task: {}", task.error().What());
    return fw::Fail(ecode::Fail.Sub("task_query_failed"));
  }
  // Having no enabled task is not an error: returning Ok lets the lifecycle step be saved without
  // a reward.
  if (!*task) {
    spdlog::warn("No active ad task found");
    return fw::Ok();
  }
  const std::uint64_t reward = (*task)->RewardPoints;
  if (reward == 0) return fw::Ok();  // a task that pays nothing: no payout at all
  // The balance (the reader's row, locked at the start of the unit) and the ledger row, which
  // points at the lifecycle row.
  const ledger::Entry earning{.reader = user,
                              .direction = ledger::Direction::kEarn,
                              .points = reward,
                              .description = kAdRewardText};
  // A failed balance update, a missing reader and insufficient points share one answer; only a
  // failed ledger record has its own.
  const ledger::Answers answers{.update_failed = ecode::Fail.Sub("user_points_update_failed"),
                                .reader_gone = ecode::Fail.Sub("user_points_update_failed"),
                                .insufficient = ecode::Fail.Sub("user_points_update_failed"),
                                .record_failed = ecode::Fail.Sub("user_points_log_create_failed")};
  if (auto moved = ledger::Move(tx, earning, answers, event); !moved) {
    // The failing step only selects the log text; the answer returned was already chosen from
    // `answers`.
    if (moved.error().step == ledger::Step::kRecord) {
      spdlog::error("Failed to create user points log: {}", moved.error().cause);
    } else {
      spdlog::error("Failed to update user points: {}", moved.error().cause);
    }
    return fw::Fail(moved.error().answer);
  }
  // The task payout.
  model::do_::TaskLogs payout;
  // Records which task paid and how much, using the same `reward` that was passed to the ledger so
  // that the two agree.
  payout.TaskId = (*task)->Id;
  payout.UserId = user;
  payout.RewardPoints = reward;
  if (auto written = dao::TaskLogs.Ctx(tx).Insert(payout); !written) {
    spdlog::error("Failed to create task log: {}", written.error().What());
    return fw::Fail(ecode::Fail.Sub("task_log_create_failed"));
  }
  spdlog::info("User {} earned {} points for watching ad", user, reward);
  return fw::Ok();
}

void sAds::publishToMQTT(const fw::Ctx& ctx, const model::AdsUploadIn& in,
                         const model::AdsData& data) const {
  // The JSON library turns a braced list of pairs that each start with a string into an object, so
  // `data` becomes a nested object. Its timestamp is the server's time when the message is built,
  // not a time reported by the device.
  const nlohmann::json message = {
      {"type", "ads"},
      {"node_uid", in.NodeUid},
      {"device_code", in.DeviceCode},
      {"data",
       {{"ads_plat_id", data.AdsPlatId},
        {"ads_category_id", data.AdsCategoryId},
        {"app_package", data.AppPackage},
        {"status", data.Status},
        {"timestamp", NowSeconds()}}},
  };
  // Each failure from here on is logged and ends the method; the upload has already been saved and
  // still reports success.
  mqtt::MQTTClient* client = clients_ ? clients_->Find(mqtt::kAmazonSqs) : nullptr;
  if (client == nullptr) {
    spdlog::error("MQTT client not initialized");
    return;
  }
  if (settings_.queue.empty()) {
    spdlog::error("MQTT queue name not configured");
    return;
  }
  if (auto sent = client->Publish(ctx, settings_.queue, message); !sent) {
    spdlog::error("Failed to publish message to MQTT: {}", sent.error().What());
    return;
  }
  // The replace handler substitutes invalid UTF-8 bytes; the default handler would throw from this
  // log line after the message had already been sent.
  spdlog::info("Message published to MQTT: {}",
               message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace logic
