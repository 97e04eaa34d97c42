// Input and output records of the administrator account service.
#pragma once

#include <cstdint>
#include <string>

namespace model {

struct AdminLoginIn {
  std::string Username;
  std::string Password;
  std::string Code;  // the second factor's code, when the sign-in asks for one
};

struct AdminLoginOut {
  std::string Token;
};

struct AdminInfoIn {
  std::int64_t AdminId = 0;
};

struct AdminInfoOut {
  std::int64_t Id = 0;
  std::string Username;
  std::string Role;
};

struct AdminEditPassIn {
  std::int64_t AdminId = 0;
  std::string OldPass;
  std::string NewPass;
};

struct AdminEditPassOut {
  bool Success = false;
};

}  // namespace model
