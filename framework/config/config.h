// The process configuration: one YAML file, read once at start-up, plus environment overrides.
//
// Keys are dotted paths into the file ("jwt.secretKey", "database.default.host"). Any key can be
// overridden from the environment by APP_ followed by the key upper-cased with every "." turned
// into "_" (jwt.secretKey -> APP_JWT_SECRETKEY); the environment wins over the file. The
// environment is read when the configuration is built, so a Config never changes afterwards and
// may be read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"

namespace fw::config {

class Config {
 public:
  // An empty configuration (every key missing); no environment overrides.
  Config() = default;

  // Reads the file `path` when given; else the file named by the environment variable
  // APP_CONFIG; else config/config.yaml under the working directory.
  static fw::Result<Config> Load(const std::string& path = {});
  // Builds a configuration from YAML text (tests). Text that is not valid YAML gives an empty
  // configuration that still sees the environment overrides.
  static Config FromYaml(const std::string& text);
  // As FromYaml, but reports text that is not valid YAML; `origin` names it in the error.
  static fw::Result<Config> Parse(const std::string& text, std::string origin = "<text>");

  // The environment variable that overrides `key`: APP_ + upper-cased key, "." -> "_".
  static std::string EnvName(std::string_view key);

  // True when the key holds a value (or names a section) in the file, or is set in the
  // environment.
  [[nodiscard]] bool Has(std::string_view key) const;
  // The value of a required key; a missing or empty value is an error naming the key:
  // "configuration key jwt.secretKey is missing" / "... is empty".
  [[nodiscard]] fw::Result<std::string> String(std::string_view key) const;
  // The value, or `fallback` when the key is missing (an empty value is returned as it is).
  [[nodiscard]] std::string StringOr(std::string_view key, std::string fallback) const;
  // A required whole number; missing, empty or not a number is an error naming the key.
  [[nodiscard]] fw::Result<std::int64_t> Int(std::string_view key) const;
  // The number, or `fallback` when the key is missing, empty or not a number.
  [[nodiscard]] std::int64_t IntOr(std::string_view key, std::int64_t fallback) const;
  // true/false, yes/no, on/off, 1/0 (any case); `fallback` when missing or anything else.
  [[nodiscard]] bool BoolOr(std::string_view key, bool fallback) const;

  // The file the configuration was read from (empty when built from text).
  [[nodiscard]] const std::string& path() const { return path_; }

  // The raw value of a key: environment first, then the file; null when neither holds it.
  [[nodiscard]] const std::string* Find(std::string_view key) const;
  // The dotted keys of the file's values, and the names of the APP_ variables of the
  // environment, as they are (for the check of unknown keys).
  [[nodiscard]] std::vector<std::string> FileKeys() const;
  [[nodiscard]] std::vector<std::string> EnvironmentNames() const;

 private:
  std::string path_;
  std::map<std::string, std::string, std::less<>> values_;  // dotted key -> scalar text
  std::set<std::string, std::less<>> sections_;             // dotted keys of maps and lists
  std::map<std::string, std::string, std::less<>> env_;     // APP_* variables at build time
};

}  // namespace fw::config
