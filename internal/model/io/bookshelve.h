// Input and output records of the bookshelf service.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

struct BookshelveAddIn {
  std::int64_t UserId = 0;
  std::int64_t BookId = 0;
};

struct BookshelveDelIn {
  std::int64_t UserId = 0;
  std::vector<std::int64_t> BookIds;
};

struct BookshelveCRUDOut {
  bool Success = false;
};

}  // namespace model
