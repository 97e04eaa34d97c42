/*
 * Reads configuration values against declared settings, each with a key, type, default, unit and
 * bounds, and refuses what does not fit with an error naming the key. The typed readers share one
 * path: Written picks the configured text or the default, a parser turns it into a number,
 * duration or size, and CheckBounds compares the result with the declared limits. ReadList goes
 * its own way, since a list may be one comma-separated text or indexed keys. From the same
 * declarations, UnknownKeys finds keys nobody declared and SettingsTable prints the reference
 * table.
 */
#include "framework/config/schema.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <set>

#include "framework/core/text.h"

namespace fw::config {
namespace {

using std::chrono::milliseconds;

fw::Error Refused(const Setting& setting, const std::string& why) {
  return fw::Error::Internal("configuration key " + std::string(setting.key) + ": " + why);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A whole number, optionally signed; nothing else around it.
std::optional<std::int64_t> ParseWhole(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  // Stops at the first character that is not part of the number; the end check below then refuses
  // "8x", and the error code a value outside int64_t.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "12.5ms" as 12.5 and "ms"; a number without a unit leaves the unit empty.
bool SplitNumber(std::string_view text, double& number, std::string_view& unit) {
  text = Trim(text);
  std::size_t digits = 0;
  // A sign or an exponent is not collected: "-5s" has no leading digits and fails, and "1e3"
  // splits into 1 and the unit "e3", which no unit table knows.
  while (digits < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits])) != 0 || text[digits] == '.')) {
    ++digits;
  }
  if (digits == 0) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, number);
  // "1.2.3" is collected whole but parsed only up to the second point, so the end check refuses
  // it.
  if (ec != std::errc() || end != text.data() + digits) return false;
  unit = Trim(text.substr(digits));
  return true;
}

// Units are matched exactly, case included. An empty unit matches nothing, so a plain number is
// accepted only when the caller supplies a plain unit.
std::optional<double> DurationUnitMs(std::string_view unit) {
  if (unit == "ms") return 1.0;
  if (unit == "s") return 1000.0;
  if (unit == "min" || unit == "m") return 60.0 * 1000;
  if (unit == "h") return 3600.0 * 1000;
  if (unit == "d") return 86400.0 * 1000;
  return std::nullopt;
}

// The KiB family counts in powers of 1024 and the KB family in powers of 1000: "1KiB" is 1024
// bytes, "1KB" is 1000.
std::optional<double> SizeUnitBytes(std::string_view unit) {
  if (unit == "B") return 1.0;
  if (unit == "KiB") return 1024.0;
  if (unit == "MiB") return 1024.0 * 1024;
  if (unit == "GiB") return 1024.0 * 1024 * 1024;
  if (unit == "KB") return 1e3;
  if (unit == "MB") return 1e6;
  if (unit == "GB") return 1e9;
  return std::nullopt;
}

// The value written for `setting`: the configuration's, else the declared default; null when
// neither.
const std::string* Written(const Config& config, const Setting& setting, std::string& fallback) {
  // A configured value wins even when it is empty; the default steps in only when the key is
  // absent. The result points either into the configuration or at the caller's `fallback` buffer,
  // so both must outlive its use.
  if (const std::string* value = config.Find(setting.key)) return value;
  if (setting.fallback.empty()) return nullptr;
  fallback.assign(setting.fallback);
  return &fallback;
}

// Both limits are inclusive. For durations they count milliseconds and for sizes bytes, whatever
// unit the value was written in, so `shown` carries the original text: "2s" against a least value
// of 5000 is reported as "2s" below 5000 ms.
fw::Status CheckBounds(const Setting& setting, std::int64_t value, std::string_view shown) {
  if (value < setting.min) {
    return fw::Fail(Refused(setting, std::string(shown) + " is below its least value " +
                                         std::to_string(setting.min) +
                                         (setting.type == Type::kDuration ? " ms"
                                          : setting.type == Type::kSize   ? " bytes"
                                                                          : "")));
  }
  if (value > setting.max) {
    return fw::Fail(Refused(setting, std::string(shown) + " is above its greatest value " +
                                         std::to_string(setting.max) +
                                         (setting.type == Type::kDuration ? " ms"
                                          : setting.type == Type::kSize   ? " bytes"
                                                                          : "")));
  }
  return fw::Ok();
}

// The edit distance of two keys, for the nearest known key of an unknown one.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the usual table is enough: before round i, row[j] is the distance between the first
  // i - 1 characters of `a` and the first j of `b`. Letters compare without case, so "Host" and
  // "host" are 0 apart, while "prot" and "port" are 2 apart.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

const char* TypeName(Type type) {
  switch (type) {
    case Type::kText:
      return "text";
    case Type::kChoice:
      return "choice";
    case Type::kWhole:
      return "whole number";
    case Type::kBool:
      return "true/false";
    case Type::kDuration:
      return "duration";
    case Type::kSize:
      return "size";
    case Type::kList:
      return "list";
  }
  return "text";
}

// The extremes of int64_t stand for "no bound" on that side: a least value of 1 with no greatest
// prints "≥ 1", and neither bound leaves the cell empty.
std::string BoundText(const Setting& setting) {
  constexpr auto kNone = std::numeric_limits<std::int64_t>::min();
  constexpr auto kAll = std::numeric_limits<std::int64_t>::max();
  const auto shown = [&](std::int64_t value) {
    if (setting.type == Type::kDuration) return std::to_string(value) + " ms";
    if (setting.type == Type::kSize) return std::to_string(value) + " B";
    return std::to_string(value);
  };
  if (setting.min == kNone && setting.max == kAll) return "";
  if (setting.max == kAll) return "≥ " + shown(setting.min);
  if (setting.min == kNone) return "≤ " + shown(setting.max);
  return shown(setting.min) + " – " + shown(setting.max);
}

// A table cell: no line breaks, no bars.
std::string Cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<milliseconds> ParseDuration(std::string_view text, std::string_view plain_unit) {
  double number = 0;
  std::string_view unit;
  if (!SplitNumber(text, number, unit)) return std::nullopt;
  // The unit written in the text wins over the plain one: with "min" as plain unit, "1.5" gives
  // 90000 ms and "1.5s" gives 1500 ms.
  const auto factor = DurationUnitMs(unit.empty() ? plain_unit : unit);
  if (!factor) return std::nullopt;
  const double ms = number * *factor;
  // Fractions of a millisecond are refused rather than rounded, so "0.5ms" fails. The limit of
  // 9.2e18 lies just under the largest int64_t, which keeps the cast below in range.
  if (!std::isfinite(ms) || ms > 9.2e18 || ms != std::floor(ms)) return std::nullopt;
  return milliseconds(static_cast<std::int64_t>(ms));
}

std::optional<std::uint64_t> ParseSize(std::string_view text, std::string_view plain_unit) {
  double number = 0;
  std::string_view unit;
  if (!SplitNumber(text, number, unit)) return std::nullopt;
  const auto factor = SizeUnitBytes(unit.empty() ? plain_unit : unit);
  if (!factor) return std::nullopt;
  const double bytes = number * *factor;
  // Only whole bytes pass: "1.5KiB" is 1536, "0.5B" is refused. The upper limit is the one of
  // ParseDuration, so the result also fits int64_t.
  if (!std::isfinite(bytes) || bytes > 9.2e18 || bytes != std::floor(bytes)) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

fw::Result<std::string> ReadText(const Config& config, const Setting& setting) {
  std::string fallback;
  const std::string* value = Written(config, setting, fallback);
  // For a required setting an empty value counts as missing. An optional one without value or
  // default returns empty text here, before the choices are checked.
  if (value == nullptr || (setting.required && value->empty())) {
    if (setting.required) return fw::Fail(Refused(setting, "is missing"));
    return std::string();
  }
  if (setting.type == Type::kChoice &&
      std::find(setting.choices.begin(), setting.choices.end(), *value) == setting.choices.end()) {
    std::string allowed;
    for (const auto& choice : setting.choices) {
      allowed += (allowed.empty() ? "" : ", ") + std::string(choice);
    }
    return fw::Fail(Refused(setting, Quoted(*value) + " is not one of " + allowed));
  }
  return *value;
}

fw::Result<std::int64_t> ReadWhole(const Config& config, const Setting& setting) {
  std::string fallback;
  const std::string* value = Written(config, setting, fallback);
  // `required` plays no part for this type: a setting with neither a value nor a default is an
  // error in any case.
  if (value == nullptr) return fw::Fail(Refused(setting, "is missing"));
  const auto number = ParseWhole(*value);
  if (!number) return fw::Fail(Refused(setting, Quoted(*value) + " is not a whole number"));
  FW_TRY(CheckBounds(setting, *number, Quoted(*value)));
  return *number;
}

fw::Result<bool> ReadBool(const Config& config, const Setting& setting) {
  std::string fallback;
  const std::string* value = Written(config, setting, fallback);
  if (value == nullptr) return fw::Fail(Refused(setting, "is missing"));
  // Accepts the same words as Config::BoolOr, but trims first and reports other text as an error
  // instead of falling back.
  const std::string text = Lower(std::string(Trim(*value)));
  if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
  if (text == "false" || text == "no" || text == "off" || text == "0") return false;
  return fw::Fail(Refused(setting, Quoted(*value) + " is not true or false"));
}

fw::Result<milliseconds> ReadDuration(const Config& config, const Setting& setting) {
  std::string fallback;
  const std::string* value = Written(config, setting, fallback);
  if (value == nullptr) return fw::Fail(Refused(setting, "is missing"));
  const auto duration = ParseDuration(*value, setting.unit);
  if (!duration) {
    return fw::Fail(Refused(setting, Quoted(*value) +
                                         " is not a duration (a number and ms, s, min, h or d; "
                                         "a plain number counts " +
                                         std::string(setting.unit) + ")"));
  }
  FW_TRY(CheckBounds(setting, duration->count(), Quoted(*value)));
  return *duration;
}

fw::Result<std::uint64_t> ReadSize(const Config& config, const Setting& setting) {
  std::string fallback;
  const std::string* value = Written(config, setting, fallback);
  if (value == nullptr) return fw::Fail(Refused(setting, "is missing"));
  const auto size = ParseSize(*value, setting.unit);
  // The comparison must come before the conversion to int64_t that CheckBounds needs.
  if (!size || *size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fw::Fail(Refused(setting, Quoted(*value) +
                                         " is not a size (a number and B, KiB, MiB or GiB; "
                                         "a plain number counts " +
                                         std::string(setting.unit) + ")"));
  }
  FW_TRY(CheckBounds(setting, static_cast<std::int64_t>(*size), Quoted(*value)));
  return *size;
}

fw::Result<std::vector<std::string>> ReadList(const Config& config, const Setting& setting) {
  std::vector<std::string> items;
  const std::string key(setting.key);
  std::string text;
  if (const std::string* value = config.Find(key)) {
    text = *value;
  } else if (!config.Has(key + ".0")) {
    text.assign(setting.fallback);
  }
  if (text.empty()) {
    // Counting ends at the first missing index, so items after a gap are not read. Each item goes
    // through the configuration's lookup, so the environment can replace a single one; commas
    // inside it do not split it.
    for (int i = 0; config.Has(key + "." + std::to_string(i)); ++i) {
      items.push_back(config.StringOr(key + "." + std::to_string(i), ""));
    }
    return items;
  }
  std::size_t start = 0;
  // Blank pieces are dropped: "a, b,,c" gives a, b and c. For the last piece `end` is the text's
  // size, so `start` moves one past it and the loop ends.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view item = Trim(std::string_view(text).substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

fw::Status IntoMillis(int& field, fw::Result<milliseconds> read) {
  if (!read) return fw::Fail(read.error());
  // Values beyond int are held at its maximum instead of wrapping: 30 days are 2592000000 ms and
  // become 2147483647. On a failed read the field keeps what it had.
  field = static_cast<int>(std::min<std::int64_t>(read->count(), INT32_MAX));
  return fw::Ok();
}

fw::Status IntoSeconds(int& field, fw::Result<milliseconds> read) {
  if (!read) return fw::Fail(read.error());
  field = static_cast<int>(
      std::min<std::int64_t>(std::chrono::ceil<std::chrono::seconds>(*read).count(), INT32_MAX));
  return fw::Ok();
}

// Answers the undeclared file keys first, then the undeclared environment names, each with the
// closest declared spelling or an empty text when none is close. Key matching is case-sensitive
// while the distance is not, so a key wrong only in its case is reported with the right one beside
// it.
std::vector<UnknownKey> UnknownKeys(const Config& config, std::span<const Setting* const> declared,
                                    std::span<const std::string_view> ignored) {
  std::set<std::string, std::less<>> known;
  std::set<std::string, std::less<>> lists;
  std::set<std::string, std::less<>> env_names;
  for (const Setting* setting : declared) {
    known.emplace(setting->key);
    if (setting->type == Type::kList) lists.emplace(setting->key);
    env_names.insert(Config::EnvName(setting->key));
  }
  const auto is_ignored = [&](std::string_view key) {
    return std::any_of(ignored.begin(), ignored.end(),
                       [&](std::string_view prefix) { return key.starts_with(prefix); });
  };
  const auto nearest = [&](std::string_view key) {
    std::string best;
    // Starts one above the largest distance accepted, since the comparison below is strict. A key
    // of 20 characters may be 5 edits away, one of up to 15 characters 3. On a tie the setting
    // declared first stays.
    std::size_t best_distance = std::max<std::size_t>(3, key.size() / 4) + 1;
    for (const Setting* setting : declared) {
      const std::size_t d = Distance(key, setting->key);
      if (d < best_distance) {
        best_distance = d;
        best = std::string(setting->key);
      }
    }
    return best;
  };
  std::vector<UnknownKey> unknown;
  for (const std::string& key : config.FileKeys()) {
    if (known.contains(key) || is_ignored(key)) continue;
    const auto dot = key.rfind('.');
    // Accepts items directly under a declared list, such as "hosts.0" for "hosts"; deeper keys
    // like "hosts.0.name" are not covered by this.
    if (dot != std::string::npos && lists.contains(std::string_view(key).substr(0, dot))) continue;
    unknown.push_back({key, nearest(key)});
  }
  for (const std::string& name : config.EnvironmentNames()) {
    // APP_CONFIG names the file for Config::Load and is no setting, yet it carries the prefix and
    // so appears among the names.
    if (name == "APP_CONFIG" || env_names.contains(name)) continue;
    bool ignore = false;
    // The ignored prefixes are written as dotted keys, so they are turned into variable form
    // first: "log." becomes APP_LOG_.
    for (std::string_view prefix : ignored)
      ignore = ignore || name.starts_with(Config::EnvName(prefix));
    if (ignore) continue;
    std::string best;
    // Allows at most 3 edits whatever the length of the name.
    std::size_t best_distance = 4;
    for (const Setting* setting : declared) {
      const std::size_t d = Distance(name, Config::EnvName(setting->key));
      if (d < best_distance) {
        best_distance = d;
        best = Config::EnvName(setting->key);
      }
    }
    unknown.push_back({name, best});
  }
  return unknown;
}

std::string SettingsTable(std::span<const Setting* const> declared) {
  std::string out =
      "| Key | Type | Default | Plain number | Bounds | Meaning |\n"
      "|---|---|---|---|---|---|\n";
  for (const Setting* setting : declared) {
    std::string fallback;
    // Tested first, so the default of a secret setting never reaches the table.
    if (setting->secret) {
      fallback = "(secret)";
    } else if (!setting->fallback.empty()) {
      fallback = "`" + std::string(setting->fallback) + "`";
    } else {
      fallback = setting->required ? "(required)" : "empty";
    }
    std::string type = TypeName(setting->type);
    // For a choice the allowed values take the place of the type name.
    if (setting->type == Type::kChoice) {
      type.clear();
      for (const auto& choice : setting->choices) {
        type += (type.empty() ? "" : ", ") + std::string("`") + std::string(choice) + "`";
      }
    }
    // The texts pass through Cell because a bar or line break in them would split the Markdown
    // row.
    out += "| `" + std::string(setting->key) + "` | " + Cell(type) + " | " + Cell(fallback) +
           " | " + Cell(setting->unit) + " | " + Cell(BoundText(*setting)) + " | " +
           Cell(setting->description) + " |\n";
  }
  return out;
}

}  // namespace fw::config
