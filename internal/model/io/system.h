// Input and output records of the system settings service.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace model {

struct SystemUniqueIn {
  std::string Key;
  bool Lock = false;  // read the row for update (a row lock until the unit of work ends)
};

// A settings row.
struct SystemRow {
  std::string Key;
  std::string Value;
};

// The app version per platform; a platform missing from the stored value is nullopt (null).
struct SystemVersionOut {
  std::optional<std::map<std::string, std::string>> Ios;
  std::optional<std::map<std::string, std::string>> Android;
};

struct SystemSaveIn {
  std::string Key;
  std::string Value;
};

}  // namespace model
