// Declared settings: values with units (a plain number in the key's old unit), refusals that
// name the key, unknown keys with the nearest known one, and the documents' table.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "framework/config/schema.h"

namespace {

using fw::config::Config;
using fw::config::Setting;
using fw::config::Type;
using std::chrono::milliseconds;

// Drives the configuration readers with short YAML texts and Setting declarations built inside
// each test. The parsers of durations and sizes are checked alone first, then the typed readers,
// which take a Config and a Setting and give either a value or an error. The last two tests pass
// arrays of declarations to UnknownKeys and SettingsTable. No test needs another to run first; the
// one thing touched outside a test's own objects is an environment variable, set and removed
// within the same test.
TEST(SettingsSchemaTest, DurationsAndSizesTakeUnitsAndPlainNumbersKeepTheirOldUnit) {
  struct Case {
    const char* text;
    // The unit for a text that names none: "30" with "s" is 30000 ms, while "60000" with "ms"
    // stays 60000. A unit in the text wins, so "250ms" is 250 even where the plain unit is "s".
    const char* plain_unit;
    // Empty when the text must be refused. Results are whole milliseconds, so "1.5s" passes as
    // 1500 but "0.5ms" is refused, not rounded.
    std::optional<std::int64_t> ms;
  };
  const Case durations[] = {
      {"5s", "ms", 5000},      {"250ms", "s", 250},   {"1.5s", "ms", 1500},   {"2min", "s", 120000},
      {"1h", "s", 3600000},    {"1d", "s", 86400000}, {"60000", "ms", 60000}, {"30", "s", 30000},
      {" 10 s ", "ms", 10000}, {"0.5ms", "ms", {}},   {"5x", "ms", {}},       {"", "ms", {}},
      {"-1s", "ms", {}},       {"s", "ms", {}},
  };
  for (const Case& c : durations) {
    const auto parsed = fw::config::ParseDuration(c.text, c.plain_unit);
    // Both sides are optionals, so one comparison covers a wrong number, a refusal that was not
    // wanted and a value that should have been refused.
    EXPECT_EQ(parsed ? std::optional<std::int64_t>(parsed->count()) : std::nullopt, c.ms) << c.text;
  }
  struct SizeCase {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // Binary and decimal units differ: 64MiB is 64 * 1024 * 1024 = 67108864, while 1GB is 1000 *
  // 1000 * 1000. A fraction passes when it gives whole bytes, as 1.5 * 1024 = 1536.
  const SizeCase sizes[] = {{"64MiB", 67108864}, {"67108864", 67108864}, {"2KiB", 2048},
                            {"1GB", 1000000000}, {"1.5KiB", 1536},       {"3 lumps", {}}};
  for (const SizeCase& c : sizes) {
    EXPECT_EQ(fw::config::ParseSize(c.text, "B"), c.bytes) << c.text;
  }
}

TEST(SettingsSchemaTest, AValueOfTheWrongTypeOrOutOfBoundsIsRefusedNamingTheKey) {
  // The bounds count in the setting's own unit, here milliseconds: 3600000 is one hour, so "2h"
  // (7200000) is above the maximum and 0 is below the minimum.
  const Setting timeout{.key = "server.readTimeoutMs",
                        .type = Type::kDuration,
                        .fallback = "60s",
                        .unit = "ms",
                        .min = 1,
                        .max = 3600000};
  const Setting loops{.key = "server.loops", .type = Type::kWhole, .fallback = "0", .min = 0};
  const Setting flag{.key = "rateLimit.enabled", .type = Type::kBool, .fallback = "true"};
  constexpr std::array<std::string_view, 3> kModes = {"off", "signedIn", "all"};
  const Setting causal{.key = "database.default.causalReads",
                       .type = Type::kChoice,
                       .fallback = "off",
                       .choices = kModes};

  // With the key absent the fallback is read as a text with a unit, so "60s" gives 60000 ms
  // although the plain unit is "ms".
  EXPECT_EQ(fw::config::ReadDuration(Config::FromYaml(""), timeout).value(), milliseconds(60000));
  EXPECT_EQ(fw::config::ReadDuration(Config::FromYaml("server:\n  readTimeoutMs: 5000\n"), timeout)
                .value(),
            milliseconds(5000));
  EXPECT_EQ(
      fw::config::ReadDuration(Config::FromYaml("server:\n  readTimeoutMs: 5s\n"), timeout).value(),
      milliseconds(5000));
  struct Refusal {
    const char* yaml;
    const Setting* setting;
  };
  const Refusal refused[] = {
      {"server:\n  readTimeoutMs: 5x\n", &timeout},  // "5s" was ignored before: now refused
      {"server:\n  readTimeoutMs: 2h\n", &timeout},
      {"server:\n  readTimeoutMs: 0\n", &timeout},
      {"server:\n  loops: many\n", &loops},
      {"server:\n  loops: -1\n", &loops},
      {"rateLimit:\n  enabled: maybe\n", &flag},
      {"database:\n  default:\n    causalReads: some\n", &causal},
  };
  for (const Refusal& r : refused) {
    const Config config = Config::FromYaml(r.yaml);
    std::string error;
    // Generic because each reader returns a result of another type. On success the error stays
    // empty, so a value wrongly accepted fails the search for the key below.
    const auto note = [&error](const auto& read) {
      if (!read) error = read.error().What();
    };
    switch (r.setting->type) {
      case Type::kDuration:
        note(fw::config::ReadDuration(config, *r.setting));
        break;
      case Type::kWhole:
        note(fw::config::ReadWhole(config, *r.setting));
        break;
      case Type::kBool:
        note(fw::config::ReadBool(config, *r.setting));
        break;
      // The choice setting comes here: ReadText is expected to refuse "some", which is not among
      // the setting's choices.
      default:
        note(fw::config::ReadText(config, *r.setting));
    }
    EXPECT_NE(error.find("configuration key " + std::string(r.setting->key)), std::string::npos)
        << r.yaml << ": " << error;
  }
}

TEST(SettingsSchemaTest, ListsComeFromYamlOrFromCommaSeparatedText) {
  // Declared without a fallback, so an absent key gives an empty list and not an error, as the
  // last expectation shows.
  const Setting sentinels{.key = "redis.default.sentinels", .type = Type::kList};
  EXPECT_EQ(fw::config::ReadList(Config::FromYaml("redis:\n  default:\n    sentinels:\n"
                                                  "      - a:1\n      - b:2\n"),
                                 sentinels)
                .value(),
            (std::vector<std::string>{"a:1", "b:2"}));
  // The space after the comma must not become part of the second item: "a:1, b:2" gives "b:2", not
  // " b:2".
  EXPECT_EQ(fw::config::ReadList(Config::FromYaml("redis:\n  default:\n    sentinels: a:1, b:2\n"),
                                 sentinels)
                .value(),
            (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_TRUE(fw::config::ReadList(Config::FromYaml(""), sentinels).value().empty());
}

TEST(SettingsSchemaTest, UnknownKeysAreFoundWithTheNearestKnownKey) {
  const Setting address{.key = "server.address", .type = Type::kText};
  const Setting timeout{.key = "server.readTimeoutMs", .type = Type::kDuration, .unit = "ms"};
  const Setting sentinels{.key = "redis.default.sentinels", .type = Type::kList};
  const Setting* declared[] = {&address, &timeout, &sentinels};
  // A prefix and not a whole key: it keeps demo.adminPassword out of the result although nothing
  // declares it.
  const std::string_view ignored[] = {"demo."};
  ::setenv("APP_SERVER_ADRESS", "x", 1);
  // The misspelt variable has to be set while the Config is built. It is removed before
  // UnknownKeys runs and is still reported, so the names come from the Config and not from the
  // environment at that later moment.
  const Config config = Config::FromYaml(
      "server:\n  address: a\n  readTimeotMs: 5\n  somethingElse: 1\n"
      "redis:\n  default:\n    sentinels:\n      - a:1\n"
      "demo:\n  adminPassword: x\n");
  ::unsetenv("APP_SERVER_ADRESS");
  const auto unknown = fw::config::UnknownKeys(config, declared, ignored);
  // An assertion that stops the test, since the lines below index three entries. The order counts
  // too: keys of the YAML text first, then the variable. The items under the declared sentinels
  // list are not reported as keys of their own.
  ASSERT_EQ(unknown.size(), 3u);
  EXPECT_EQ(unknown[0].key, "server.readTimeotMs");
  EXPECT_EQ(unknown[0].nearest, "server.readTimeoutMs");
  EXPECT_EQ(unknown[1].key, "server.somethingElse");
  // No declared key is close enough to suggest, so the nearest one is empty; the entry is still
  // reported.
  EXPECT_EQ(unknown[1].nearest, "");
  EXPECT_EQ(unknown[2].key, "APP_SERVER_ADRESS");
  // For a variable the suggestion is spelt as a variable as well: server.address is offered as
  // APP_SERVER_ADDRESS.
  EXPECT_EQ(unknown[2].nearest, "APP_SERVER_ADDRESS");
}

TEST(SettingsSchemaTest, TheTableShowsEveryDeclarationAndNoSecret) {
  // The fallback "abc" must not reach the table; "(secret)" stands in its column.
  const Setting secret{.key = "jwt.secretKey",
                       .type = Type::kText,
                       .fallback = "abc",
                       .description = "the key",
                       .secret = true};
  // The "|" in the description would end the table cell, so it is expected as "\|". With a minimum
  // and no maximum, the bounds show the lower end alone, followed by the unit.
  const Setting limit{.key = "server.bodyLimit",
                      .type = Type::kSize,
                      .fallback = "2MiB",
                      .description = "bytes of a body | at most",
                      .unit = "B",
                      .min = 1};
  const Setting* declared[] = {&secret, &limit};
  const std::string table = fw::config::SettingsTable(declared);
  EXPECT_EQ(table,
            "| Key | Type | Default | Plain number | Bounds | Meaning |\n"
            "|---|---|---|---|---|---|\n"
            "| `jwt.secretKey` | text | (secret) |  |  | the key |\n"
            "| `server.bodyLimit` | size | `2MiB` | B | ≥ 1 B | bytes of a body \\| at most |\n");
}

}  // namespace
