// The declared settings: one declaration per key (its type, default, unit, bounds, description,
// whether it is a secret), the typed reading of a key against its declaration, the keys of a
// configuration that no declaration names, and the settings table of the documents.
//
// Durations and sizes are written with a unit ("5s", "250ms", "64MiB"); a plain number keeps
// the unit the key has always had (its declared `unit`), so configuration files written before
// units existed load unchanged. A value of the wrong type or outside the declared bounds is an
// error naming the key; the component reading it refuses to start.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/config/config.h"
#include "framework/core/error.h"

namespace fw::config {

enum class Type {
  kText,      // any text
  kChoice,    // one of `choices`
  kWhole,     // a whole number
  kBool,      // true/false, yes/no, on/off, 1/0
  kDuration,  // a number with a unit of time: ms, s, min, h, d
  kSize,      // a number of bytes with a unit: B, KiB, MiB, GiB (KB, MB, GB: powers of 1000)
  kList,      // a YAML list, or one text of comma-separated items (the form of the environment)
};

// One setting. Bounds of durations are in milliseconds, of sizes in bytes.
struct Setting {
  std::string_view key = {};
  Type type = Type::kText;
  // The default, written as the file would hold it ("60s", "64MiB", "16", "off"); empty: none.
  std::string_view fallback = {};
  std::string_view description = {};
  // Durations and sizes: the unit of a plain number ("ms", "s", "B"); whole numbers: what they
  // count, for the documents ("rows").
  std::string_view unit = {};
  std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  bool secret = false;
  std::span<const std::string_view> choices = {};
  // The key must be set (no default, not empty).
  bool required = false;
};

// A value of `setting` read from `config` (the environment first, then the file; its default
// when neither holds it). Each refuses a value that is not of the setting's type or not within
// its bounds, naming the key: "configuration key server.readTimeoutMs: \"5x\" is not a duration
// (a number and ms, s, min, h or d)".
fw::Result<std::string> ReadText(const Config& config, const Setting& setting);
fw::Result<std::int64_t> ReadWhole(const Config& config, const Setting& setting);
fw::Result<bool> ReadBool(const Config& config, const Setting& setting);
fw::Result<std::chrono::milliseconds> ReadDuration(const Config& config, const Setting& setting);
fw::Result<std::uint64_t> ReadSize(const Config& config, const Setting& setting);
fw::Result<std::vector<std::string>> ReadList(const Config& config, const Setting& setting);

// Stores what a reader above read into `field` (a number converted to the field's type), or
// passes its refusal on: FW_TRY(Into(options.loops, ReadWhole(config, kLoops))).
template <class Field, class Value>
fw::Status Into(Field& field, fw::Result<Value> read) {
  if (!read) return fw::Fail(read.error());
  if constexpr (std::is_arithmetic_v<Field> && std::is_arithmetic_v<Value>) {
    field = static_cast<Field>(*read);
  } else {
    field = std::move(*read);
  }
  return fw::Ok();
}
// A duration into a field that counts milliseconds, or whole seconds (rounded up).
fw::Status IntoMillis(int& field, fw::Result<std::chrono::milliseconds> read);
fw::Status IntoSeconds(int& field, fw::Result<std::chrono::milliseconds> read);

// The text forms, for the readers above and their tests: a duration or size as written, with a
// plain number in `plain_unit`.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text,
                                                       std::string_view plain_unit);
std::optional<std::uint64_t> ParseSize(std::string_view text, std::string_view plain_unit);

// A key set in the file or the environment that no declaration names, with the declared key
// nearest to it in spelling (empty when none is near).
struct UnknownKey {
  std::string key;
  std::string nearest;
};
// `ignored`: prefixes of keys that are read by others than the server (the local scripts' own
// section). List items ("redis.default.sentinels.0") belong to their list's key.
std::vector<UnknownKey> UnknownKeys(const Config& config, std::span<const Setting* const> declared,
                                    std::span<const std::string_view> ignored = {});

// The Markdown table of the declarations, in their order: key, type, default, unit, bounds,
// description (a secret's default is never shown).
std::string SettingsTable(std::span<const Setting* const> declared);

}  // namespace fw::config
