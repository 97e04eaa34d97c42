// Input and output records of the task service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/task.h"

namespace model {

struct TaskListIn {
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::string Title;        // substring; "%" and "_" stay wildcards
  std::int64_t Status = 0;  // 0: every status
};

struct TaskAddIn {
  std::uint64_t TaskType = 0;
  std::string Title;
  std::string Description;
  std::uint64_t RewardPoints = 0;
  std::int64_t Status = 0;
  // Carried, never set or written.
  std::uint64_t Limit = 0;
  std::int64_t LimitType = 0;
  std::optional<std::string> StartTime{};
  std::optional<std::string> EndTime{};
};

struct TaskEditIn {
  std::int64_t Id = 0;
  std::uint64_t TaskType = 0;
  std::string Title;
  std::string Description;
  std::uint64_t RewardPoints = 0;
  std::int64_t Status = 0;
  // Carried, never set or written.
  std::uint64_t Limit = 0;
  std::int64_t LimitType = 0;
  std::optional<std::string> StartTime{};
  std::optional<std::string> EndTime{};
};

struct TaskDelIn {
  std::int64_t Id = 0;
};

// The controller leaves UserId at 0; the service does not read it.
struct TaskAppListIn {
  std::int64_t UserId = 0;
};

struct TaskListOut {
  std::int64_t Total = 0;
  std::vector<Task> List;
};

struct TaskSimpleListOut {
  std::vector<TaskSimpleItem> List;
};

struct TaskCRUDOut {
  bool Success = false;
};

}  // namespace model
