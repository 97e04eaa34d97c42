// Who calls a service operation that acts on objects owned by authors.
#pragma once

#include <cstdint>
#include <string>

namespace model {

struct Caller {
  std::string Role;     // "guest", "user", "author" or "admin"
  std::int64_t Id = 0;  // users.id for readers and authors, admins.id for administrators
};

}  // namespace model
