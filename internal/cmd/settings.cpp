/*
 * Gathers the setting declarations of the framework's parts and one of this program's own into a
 * single list, which serves both the warnings about unknown keys and the printed settings
 * document. The list is built on first use and then shared, so a declaration added to it is
 * recognised by the check and documented at once.
 */
#include "internal/cmd/settings.h"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "framework/db/settings.h"
#include "framework/http/settings.h"
#include "framework/log/log.h"
#include "framework/redis/settings.h"

namespace cmd {

namespace {

using fw::config::Setting;
using fw::config::Type;

constexpr Setting kMaxPageRows{
    .key = "server.maxPageRows",
    .type = Type::kWhole,
    .fallback = "1000",
    .description =
        "rows one page of a list holds at most; `size` 0 or above it reads a page of "
        "this many (`total` still counts every match)",
    .unit = "rows",
    .min = 1};

// Keys of the request path before the event loops; still set, they are named in a warning.
constexpr std::string_view kRetired[] = {"server.ioThreads", "server.workers", "server.queueLimit",
                                         "server.inlineHandlers"};

// Collects pointers, not copies, so each declaration must outlive the list; kMaxPageRows does, as
// a constant of namespace scope. The order of the parts here is the order of the printed table.
std::vector<const Setting*> Collect() {
  std::vector<const Setting*> all;
  for (const auto part : {fw::http::ServerSettings(), fw::db::DatabaseSettings(),
                          fw::redis::RedisSettings(), fw::log::LoggerSettings()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  all.push_back(&kMaxPageRows);
  return all;
}

}  // namespace

std::span<const Setting* const> DeclaredSettings() {
  // Built once, even when threads race for the first call, and kept until the program ends, so the
  // returned span stays valid.
  static const std::vector<const Setting*> all = Collect();
  return all;
}

void WarnUndeclaredKeys(const fw::config::Config& config) {
  for (const std::string_view gone : kRetired) {
    if (config.Has(gone)) {
      spdlog::warn("{} is no longer read: requests run on the server.loops event loops", gone);
    }
  }
  const auto in_sections = [](std::string_view key) {
    return std::any_of(
        std::begin(kDeclaredSections), std::end(kDeclaredSections), [&](std::string_view section) {
          // A key from the environment comes in its environment spelling, so both spellings of the
          // section are compared.
          return key.starts_with(section) || key.starts_with(fw::config::Config::EnvName(section));
        });
  };
  const auto retired = [](std::string_view key) {
    return std::any_of(std::begin(kRetired), std::end(kRetired), [&](std::string_view gone) {
      return key == gone || key == fw::config::Config::EnvName(gone);
    });
  };
  for (const auto& unknown : fw::config::UnknownKeys(config, DeclaredSettings())) {
    // Retired keys have already had their own warning above; without this test they would be named
    // twice. Keys outside the declared sections are skipped, because having no declaration says
    // nothing about them.
    if (!in_sections(unknown.key) || retired(unknown.key)) continue;
    if (unknown.nearest.empty()) {
      spdlog::warn("{} is not a setting: it is ignored", unknown.key);
    } else {
      spdlog::warn("{} is not a setting: it is ignored ({}?)", unknown.key, unknown.nearest);
    }
  }
}

std::string SettingsDocument() {
  // This text is part of the compared document: after a change here docs/SETTINGS.md has to be
  // printed anew.
  return "# Settings of the server, the database, Redis and the logger\n"
         "\n"
         "Made by `brimlet settings` from the declarations (`framework/http/settings.cpp`,\n"
         "`framework/db/settings.cpp`, `framework/redis/settings.cpp`, `framework/log/log.cpp`,\n"
         "`internal/cmd/settings.cpp`); a test fails while this file differs from them.\n"
         "Durations and sizes take a unit (`5s`, `250ms`, `2min`, `64MiB`, `8KiB`); a plain\n"
         "number counts the unit of the column \"Plain number\", the unit each key has always\n"
         "had. Bounds of durations are in milliseconds, of sizes in bytes. A value of the wrong\n"
         "type or out of bounds stops start-up, naming the key; a key of these sections that no\n"
         "declaration names is logged with the nearest one. The other sections' settings are\n"
         "listed in the README and `config/config.example.yaml`.\n"
         "\n" +
         fw::config::SettingsTable(DeclaredSettings());
}

}  // namespace cmd
