// The declared settings of the whole server, and the check of the keys no declaration names.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/config/schema.h"

namespace cmd {

// The sections whose every key is declared: a key under them that no declaration names is
// most likely misspelt.
inline constexpr std::string_view kDeclaredSections[] = {"server.", "database.", "redis.",
                                                         "logger."};

// Every declared setting: the server's, the database's, Redis's and the logger's, with the
// product's keys that live in those sections; in the order of the settings table of
// docs/SETTINGS.md.
std::span<const fw::config::Setting* const> DeclaredSettings();

// Logs a warning for each key of the declared sections, in the file or the environment, that no
// declaration names ("server.readTimeotMs is not a setting (server.readTimeoutMs?)"), and for
// each retired key still set.
void WarnUndeclaredKeys(const fw::config::Config& config);

// docs/SETTINGS.md: the settings table made from the declarations (`brimlet settings` prints
// it; a test fails while the file differs).
std::string SettingsDocument();

}  // namespace cmd
