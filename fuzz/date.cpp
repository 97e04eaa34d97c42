// The lenient date parser.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/drivers.h"
#include "utility/datetime/datetime.h"

namespace fuzz {
namespace {

// Does no checking itself, so it may run only after the digit loop in FuzzDate; "07" gives 7.
int Number(std::string_view text) {
  int n = 0;
  for (const char c : text) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

int FuzzDate(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = datetime::ParseLenient(text);
  // Refusing the text is a valid outcome.
  if (!parsed) return 0;
  const std::string& out = *parsed;
  // The fixed length must hold before the indexing and substr calls below.
  Check(out.size() == 19, "YYYY-MM-DD HH:MM:SS");
  for (std::size_t i = 0; i < out.size(); ++i) {
    // '0' stands for any digit here: index 4 expects '-', index 5 a digit.
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0') {
      Check(std::isdigit(static_cast<unsigned char>(out[i])) != 0, "digits where digits go");
    } else {
      Check(out[i] == expected, "separators where separators go");
    }
  }
  const int year = Number(out.substr(0, 4));
  const int month = Number(out.substr(5, 2));
  const int day = Number(out.substr(8, 2));
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Check(year >= 1000 && month >= 1 && month <= 12, "year and month in range");
  // The month check above must come first, since it keeps this index within kDays; February 2024
  // allows 28 + 1 = 29.
  Check(day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0), "the day exists");
  Check(Number(out.substr(11, 2)) < 24 && Number(out.substr(14, 2)) < 60 &&
            Number(out.substr(17, 2)) < 60,
        "the time of day exists");
  // Parsing must be idempotent: its own output is accepted and comes back unchanged.
  const auto again = datetime::ParseLenient(out);
  Check(again && *again == out, "the answer reads back as itself");
  return 0;
}

}  // namespace fuzz
