// Tasks as the back office and the reader app receive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/tasks.h"

namespace model {

// Maps rows of `tasks` to the records sent out, in a full and a short form. Each struct carries
// two static descriptions built from member pointers: `Columns()` pairs members with table
// columns, and `Fields()` pairs members with client keys. A value read through the first reaches
// clients through the second, so a new stored member needs an entry in both. Members named only in
// `Fields()` keep their initial values unless other code sets them.
struct Task {
  std::int64_t Id = 0;
  // Unsigned like `RewardPoints`, matching the `Uint` type both columns have in the table's
  // declaration.
  std::uint64_t TaskType = 0;
  std::string Title;
  std::string Description;
  std::uint64_t RewardPoints = 0;
  // Limit, LimitType, StartTime and EndTime have no column: always 0, 0, null, null.
  std::uint64_t Limit = 0;
  std::int64_t LimitType = 0;
  std::int64_t Status = 0;
  std::optional<std::string> StartTime{};
  std::optional<std::string> EndTime{};
  // The column is a `DateTime` but is held here as optional text, which keeps an absent time
  // distinct from an empty string.
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};  // deleted tasks are never read

  static auto Fields() {
    using fw::Field;
    using T = Task;
    return std::tuple{
        Field("id", &T::Id, "", "任务ID"),
        Field("taskType", &T::TaskType, "", "任务类型：1=首次登录，2=广告，3=发布书籍"),
        Field("title", &T::Title, "", "任务标题"),
        Field("description", &T::Description, "", "任务描述"),
        Field("rewardPoints", &T::RewardPoints, "", "完成任务奖励的积分数"),
        Field("limit", &T::Limit, "", "次数限制"),
        Field("limitType", &T::LimitType, "", "限制类型"),
        Field("status", &T::Status, "", "状态：1启用，2禁用"),
        Field("startTime", &T::StartTime, "", "开始时间"),
        Field("endTime", &T::EndTime, "", "结束时间"),
        Field("createdAt", &T::CreatedAt, "", "创建时间"),
        Field("updatedAt", &T::UpdatedAt, "", "更新时间"),
        Field("deletedAt", &T::DeletedAt, "", "删除时间")};
  }
  // The columns `Task` and `tasks` share.
  static auto Columns() {
    using fw::db::Col;
    using T = Task;
    // `Limit`, `LimitType`, `StartTime` and `EndTime` are left out because `TasksColumns` has no
    // names for them.
    return std::tuple{Col(TasksColumns::Id, &T::Id),
                      Col(TasksColumns::TaskType, &T::TaskType),
                      Col(TasksColumns::Title, &T::Title),
                      Col(TasksColumns::Description, &T::Description),
                      Col(TasksColumns::RewardPoints, &T::RewardPoints),
                      Col(TasksColumns::Status, &T::Status),
                      Col(TasksColumns::CreatedAt, &T::CreatedAt),
                      Col(TasksColumns::UpdatedAt, &T::UpdatedAt),
                      Col(TasksColumns::DeletedAt, &T::DeletedAt)};
  }
};

// Carries just the type and its points, with no id, so two tasks of the same type and reward look
// identical here.
struct TaskSimpleItem {
  std::uint64_t TaskType = 0;
  std::uint64_t RewardPoints = 0;

  static auto Fields() {
    using fw::Field;
    return std::tuple{
        Field("taskType", &TaskSimpleItem::TaskType, "",
              "任务类型：1=首次登录，2=广告，3=发布书籍"),
        Field("rewardPoints", &TaskSimpleItem::RewardPoints, "", "完成任务奖励的积分数")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(TasksColumns::TaskType, &TaskSimpleItem::TaskType),
                      fw::db::Col(TasksColumns::RewardPoints, &TaskSimpleItem::RewardPoints)};
  }
};

}  // namespace model
