/*
 * Parses a date text from left to right with one Reader cursor and prints the checked fields in a
 * fixed form. ParseLenient trims the text, reads the date, then an optional time and an optional
 * zone, and gives up at the first part that doesn't fit. Each step consumes what it accepts, so
 * the order of calls is the grammar, and text left over at the end is refused.
 */
#include "utility/datetime/datetime.h"

#include <cstdio>

namespace datetime {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  [[nodiscard]] bool Done() const { return at_ == text_.size(); }
  // Answers '\0' at the end, which matches no digit or separator, so the reading loops stop there
  // without a bounds check of their own.
  [[nodiscard]] char Peek() const { return Done() ? '\0' : text_[at_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  // Between `min` and `max` decimal digits.
  std::optional<int> Number(std::size_t min, std::size_t max) {
    // Stops at `max` digits and leaves further ones unread for the next step to refuse: in
    // "20250-01-01" the year reads 2025 and the separator check then meets '0'. Callers ask for at
    // most four digits, so the value can't overflow.
    std::size_t n = 0;
    int value = 0;
    while (n < max && Peek() >= '0' && Peek() <= '9') {
      value = value * 10 + (Peek() - '0');
      ++at_;
      ++n;
    }
    if (n < min) return std::nullopt;
    return value;
  }
  void SkipDigits() {
    while (Peek() >= '0' && Peek() <= '9') ++at_;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool Leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as it indexes the table.
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "Z", "+hh:mm", "+hhmm" or "+hh" (and "-"), ignored.
bool Zone(Reader& in) {
  if (in.Take('Z') || in.Take('z')) return true;
  if (!in.Take('+') && !in.Take('-')) return false;
  if (!in.Number(2, 2)) return false;
  // An offset of hours alone ends here; otherwise two minute digits must follow, with or without
  // the colon.
  if (in.Done()) return true;
  in.Take(':');
  return in.Number(2, 2).has_value();
}

}  // namespace

std::optional<std::string> ParseLenient(std::string_view text) {
  Reader in(Trim(text));
  const auto year = in.Number(4, 4);
  if (!year) return std::nullopt;
  const char sep = in.Peek();
  if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
  // The same separator is required again after the month, so 2025-01/31 is refused.
  in.Take(sep);
  const auto month = in.Number(1, 2);
  if (!month || !in.Take(sep)) return std::nullopt;
  const auto day = in.Number(1, 2);
  if (!day) return std::nullopt;
  // The month is checked before DaysIn is called, because || stops at the first true part. For
  // 2025-02-30 DaysIn gives 28, so the day is refused.
  if (*year < 1000 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*year, *month)) {
    return std::nullopt;
  }

  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!in.Done()) {
    if (!in.Take(' ') && !in.Take('T') && !in.Take('t')) return std::nullopt;
    while (in.Take(' ')) {
    }
    const auto h = in.Number(1, 2);
    if (!h || !in.Take(':')) return std::nullopt;
    const auto m = in.Number(2, 2);
    if (!m) return std::nullopt;
    // Stays 0 when the time has no seconds, so the range check below covers both forms.
    std::optional<int> s = 0;
    if (in.Take(':')) {
      s = in.Number(2, 2);
      if (!s) return std::nullopt;
      if (in.Take('.')) {
        if (!in.Number(1, 1)) return std::nullopt;
        in.SkipDigits();
      }
    }
    if (*h > 23 || *m > 59 || *s > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    second = *s;
    if (!in.Done()) {
      // One blank may stand before the zone. The text was trimmed at the start, so a blank here is
      // followed by something, which must be a zone.
      in.Take(' ');
      if (!Zone(in) || !in.Done()) return std::nullopt;
    }
  }

  char out[32];  // 19 for the fields' checked ranges; room for any int keeps the compiler sure
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", *year, *month, *day, hour, minute,
                second);
  return std::string(out);
}

}  // namespace datetime
