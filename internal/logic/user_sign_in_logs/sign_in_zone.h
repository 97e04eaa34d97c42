// The fixed time zone whose calendar dates the daily sign-in counts (setting
// activity.signInZone): "UTC" (or "Z") or an offset from UTC written ±HH:MM, such as "+08:00".
// Named zones with daylight-saving rules are not accepted: a fixed offset gives every instant
// exactly one calendar date, and every date exactly 24 hours.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace logic {

class SignInZone {
 public:
  SignInZone() = default;  // UTC

  // Reads the setting's text; anything else than the forms above is refused.
  static fw::Result<SignInZone> Parse(std::string_view text);

  [[nodiscard]] std::chrono::minutes offset() const { return offset_; }

  // The wall-clock date-time of `at` in this zone, "YYYY-MM-DD HH:MM:SS" (to the second).
  [[nodiscard]] std::string LocalDateTime(std::chrono::system_clock::time_point at) const;
  // The first second of the calendar date of `at` in this zone, and of the day after, as
  // wall-clock date-times of this zone ("YYYY-MM-DD 00:00:00").
  [[nodiscard]] std::string DayStart(std::chrono::system_clock::time_point at) const;
  [[nodiscard]] std::string NextDayStart(std::chrono::system_clock::time_point at) const;

 private:
  explicit SignInZone(std::chrono::minutes offset) : offset_(offset) {}
  [[nodiscard]] std::chrono::sys_seconds Local(std::chrono::system_clock::time_point at) const;

  std::chrono::minutes offset_{0};
};

}  // namespace logic
