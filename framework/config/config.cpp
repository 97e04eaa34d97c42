/*
 * Turns a YAML document and the process environment into flat lookup tables, then answers typed
 * questions from them. Load picks and reads the file and hands its text to Parse, which flattens
 * the tree into values_ and sections_ and then copies the APP_ variables into env_. The value
 * readers go through Find, so the environment wins in one place for text, numbers and booleans
 * alike. Readers that return a Result report a missing or unusable value; the Or readers take a
 * fallback from the caller instead.
 */
#include "framework/config/config.h"
#include "framework/core/text.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <yaml-cpp/yaml.h>

namespace fw::config {
namespace {

constexpr std::string_view kEnvPrefix = "APP_";

fw::Error MissingKey(std::string_view key) {
  return fw::Error::Internal("configuration key " + std::string(key) + " is missing");
}

// Flattens the tree into dotted keys: scalars become values, maps and lists become sections
// (list items are addressed by their index, "hosts.0").
void Flatten(const YAML::Node& node, const std::string& prefix,
             std::map<std::string, std::string, std::less<>>& values,
             std::set<std::string, std::less<>>& sections) {
  // The root is flattened with an empty prefix, so top-level names get no leading dot. For "db:
  // {ports: [5, 6]}" the sections are db and db.ports, and the values db.ports.0 = 5 and
  // db.ports.1 = 6.
  const auto child_key = [&](const std::string& name) {
    return prefix.empty() ? name : prefix + "." + name;
  };
  switch (node.Type()) {
    case YAML::NodeType::Map:
      if (!prefix.empty()) sections.insert(prefix);
      for (const auto& item : node) {
        Flatten(item.second, child_key(item.first.as<std::string>()), values, sections);
      }
      break;
    case YAML::NodeType::Sequence: {
      if (!prefix.empty()) sections.insert(prefix);
      std::size_t index = 0;
      for (const auto& item : node)
        Flatten(item, child_key(std::to_string(index++)), values, sections);
      break;
    }
    case YAML::NodeType::Scalar:
      // A key written with a dot ("a.b: 1") and a nested one (a, then b) end up as the same dotted
      // key; the one flattened later replaces the earlier.
      if (!prefix.empty()) values.insert_or_assign(prefix, node.Scalar());
      break;
    case YAML::NodeType::Null:
      // A key with nothing after it is kept as an empty value, so Has finds it and String reports
      // it as empty rather than missing.
      if (!prefix.empty()) values.insert_or_assign(prefix, std::string());
      break;
    case YAML::NodeType::Undefined:
      break;
  }
}

std::map<std::string, std::string, std::less<>> EnvironmentOverrides() {
  std::map<std::string, std::string, std::less<>> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(kEnvPrefix)) continue;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first "=" separates, so APP_URL=a=b gives the value "a=b". The name keeps its
    // prefix because Find looks it up in the form EnvName builds.
    out.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

std::optional<std::int64_t> ParseInt(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus, hence the skip.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be consumed: "12ms" stops at "m" and is refused, as is a number too large
  // for int64_t.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

}  // namespace

// The mapping loses information: "a.b", "a_b" and "A.B" all give APP_A_B, so one variable
// overrides every such key.
std::string Config::EnvName(std::string_view key) {
  std::string name(kEnvPrefix);
  for (char c : key) {
    name.push_back(c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return name;
}

fw::Result<Config> Config::Parse(const std::string& text, std::string origin) {
  Config config;
  try {
    const YAML::Node root = YAML::Load(text);
    // An empty document loads as null and counts as a configuration without keys; a list or a bare
    // scalar at the top is refused.
    if (!root.IsNull() && !root.IsMap()) {
      return fw::Fail(fw::Error::Internal("configuration " + origin + " is not a mapping of keys"));
    }
    // Stays inside the try block because converting a map key that is not a scalar to a string
    // throws a YAML exception too.
    Flatten(root, {}, config.values_, config.sections_);
  } catch (const YAML::Exception& e) {
    return fw::Fail(
        fw::Error::Internal("configuration " + origin + " is not valid YAML: " + e.what()));
  }
  config.env_ = EnvironmentOverrides();
  return config;
}

Config Config::FromYaml(const std::string& text) {
  auto parsed = Parse(text);
  if (parsed) return std::move(*parsed);
  Config empty;
  empty.env_ = EnvironmentOverrides();
  return empty;
}

fw::Result<Config> Config::Load(const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    const char* named = std::getenv("APP_CONFIG");
    // An APP_CONFIG that is set but empty counts as unset.
    file = named != nullptr && *named != '\0'
               ? std::string(named)
               : (std::filesystem::current_path() / "config" / "config.yaml").string();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fw::Fail(fw::Error::Internal("configuration file " + file + " cannot be read"));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    return fw::Fail(fw::Error::Internal("configuration file " + file + " cannot be read"));
  auto config = Parse(text.str(), "file " + file);
  if (!config) return config;
  config->path_ = file;
  return config;
}

// A variable set to an empty string still hides the file's value. The pointer leads into this
// Config's own maps, so it must not outlive the object.
const std::string* Config::Find(std::string_view key) const {
  if (const auto env = env_.find(EnvName(key)); env != env_.end()) return &env->second;
  if (const auto value = values_.find(key); value != values_.end()) return &value->second;
  return nullptr;
}

std::vector<std::string> Config::FileKeys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

std::vector<std::string> Config::EnvironmentNames() const {
  std::vector<std::string> names;
  names.reserve(env_.size());
  for (const auto& [name, value] : env_) names.push_back(name);
  return names;
}

bool Config::Has(std::string_view key) const {
  // Sections come from the file alone, so a key can be present here while Find answers null for
  // it.
  return Find(key) != nullptr || sections_.contains(key);
}

fw::Result<std::string> Config::String(std::string_view key) const {
  const std::string* value = Find(key);
  if (value == nullptr) return fw::Fail(MissingKey(key));
  if (value->empty()) {
    return fw::Fail(fw::Error::Internal("configuration key " + std::string(key) + " is empty"));
  }
  return *value;
}

std::string Config::StringOr(std::string_view key, std::string fallback) const {
  const std::string* value = Find(key);
  return value != nullptr ? *value : std::move(fallback);
}

fw::Result<std::int64_t> Config::Int(std::string_view key) const {
  // String has already told missing and empty apart, so what fails below is text that is not a
  // number or is out of range.
  auto text = String(key);
  if (!text) return fw::Fail(text.error());
  if (auto value = ParseInt(*text)) return *value;
  return fw::Fail(
      fw::Error::Internal("configuration key " + std::string(key) + " is not a whole number"));
}

std::int64_t Config::IntOr(std::string_view key, std::int64_t fallback) const {
  const std::string* value = Find(key);
  if (value == nullptr) return fallback;
  return ParseInt(*value).value_or(fallback);
}

bool Config::BoolOr(std::string_view key, bool fallback) const {
  const std::string* value = Find(key);
  if (value == nullptr) return fallback;
  // Only case is evened out: the text is not trimmed, so a value with a blank around it gives the
  // fallback.
  const std::string text = Lower(*value);
  if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
  if (text == "false" || text == "no" || text == "off" || text == "0") return false;
  return fallback;
}

}  // namespace fw::config
