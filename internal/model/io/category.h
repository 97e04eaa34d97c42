// Input and output records of the category service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/model/category.h"

namespace model {

struct CategoryAddIn {
  std::string Name;
  int Channel = 0;
};

struct CategoryEditIn {
  std::int64_t Id = 0;
  std::string Name;
  int Channel = 0;
};

struct CategoryDelIn {
  std::int64_t Id = 0;
};

struct CategoryListIn {
  int Page = 0;
  int Size = 0;
  std::string Name;  // accepted and ignored
  int Channel = 0;   // 0: every channel
};

struct CategoryCRUDOut {
  bool Success = false;
};

struct CategoryListOut {
  std::int64_t Total = 0;
  std::vector<Category> List;
};

}  // namespace model
