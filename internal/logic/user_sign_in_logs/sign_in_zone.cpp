/*
 * Turns the zone setting into a fixed offset in minutes and renders instants as date-time text of
 * that zone. Parse yields the offset; the three rendering methods shift the instant through Local,
 * cut it to a day where needed, and print it with Format.
 */
#include "internal/logic/user_sign_in_logs/sign_in_zone.h"

#include <cstdio>

namespace logic {
namespace {

using std::chrono::sys_seconds;

// Hours of the largest offset any zone uses (UTC+14:00).
constexpr int kMaxOffsetHours = 14;

// Writes `out` only on success; the length test comes before the characters are read.
bool TwoDigits(std::string_view text, std::size_t at, int& out) {
  if (at + 2 > text.size()) return false;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}

std::string Format(sys_seconds local) {
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{local - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

fw::Result<SignInZone> SignInZone::Parse(std::string_view text) {
  if (text == "UTC" || text == "Z") return SignInZone();
  int hours = 0;
  int minutes = 0;
  // The size test comes first, so the indexing after it stays in bounds.
  const bool shaped = text.size() == 6 && (text[0] == '+' || text[0] == '-') &&
                      TwoDigits(text, 1, hours) && text[3] == ':' && TwoDigits(text, 4, minutes);
  // +14:00 passes, +14:01 does not.
  if (!shaped || minutes > 59 || hours > kMaxOffsetHours ||
      (hours == kMaxOffsetHours && minutes != 0)) {
    return fw::Fail(fw::Error::Internal("activity.signInZone: \"" + std::string(text) +
                                        "\" is no zone: write UTC or an offset such as +08:00"));
  }
  const std::chrono::minutes offset{hours * 60 + minutes};
  // The sign covers hours and minutes together: "-05:30" gives 330, then -330 minutes.
  return SignInZone(text[0] == '-' ? -offset : offset);
}

sys_seconds SignInZone::Local(std::chrono::system_clock::time_point at) const {
  // floor rounds towards the past, also for instants before 1970.
  return std::chrono::floor<std::chrono::seconds>(at) + offset_;
}

std::string SignInZone::LocalDateTime(std::chrono::system_clock::time_point at) const {
  return Format(Local(at));
}

std::string SignInZone::DayStart(std::chrono::system_clock::time_point at) const {
  // Shifted before flooring: 18:30 UTC at +08:00 is 02:30 of the next date, whose midnight is
  // returned.
  return Format(std::chrono::floor<std::chrono::days>(Local(at)));
}

std::string SignInZone::NextDayStart(std::chrono::system_clock::time_point at) const {
  return Format(std::chrono::floor<std::chrono::days>(Local(at)) + std::chrono::days{1});
}

}  // namespace logic
