// Input and output records of the reading-history service.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

struct UserReadHistoryDelIn {
  std::int64_t UserId = 0;
  std::vector<std::int64_t> BookIds;
};

struct UserReadHistoryCRUDOut {
  bool Success = false;
};

}  // namespace model
