// Dates typed by people, read leniently into the stored date-time text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace datetime {

// Reads a calendar date, or a date with a time of day, and answers it as
// "YYYY-MM-DD HH:MM:SS" (a date alone is 00:00:00). Accepted, surrounding blanks ignored:
// - the date as year-month-day with "-", "/" or "." between the parts; month and day of one
//   or two digits, the year of four (2025-01-31, 2025/1/5, 2025.01.31);
// - optionally followed by a blank or "T" and a time hh:mm or hh:mm:ss (hours of one or two
//   digits), seconds optionally with a fraction, which is dropped;
// - optionally followed by "Z" or an offset (+08:00, -0500), which is ignored: the wall-clock
//   time is kept as written, never shifted to another zone.
// The date must exist (2025-02-30 does not) and the year lie in 1000..9999. Anything else
// answers nullopt.
std::optional<std::string> ParseLenient(std::string_view text);

}  // namespace datetime
