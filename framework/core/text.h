// Small text helpers shared by the layers.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace fw {

inline constexpr std::string_view kWhitespace = " \t\r\n\f\v";

// `text` without leading and trailing white space.
inline std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// `text` without leading and trailing spaces and tabs (the optional white space of HTTP's
// header fields).
inline std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ASCII lower / upper case.
inline std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
inline std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Text from outside (a client, a device) made safe for one log line: control characters,
// invalid UTF-8 and other non-printable characters are written as \xHH (\n, \r, \t as themselves
// escaped, backslash doubled), so that no sender can start a line of its own or hide text in a
// log.
std::string LogText(std::string_view text);

}  // namespace fw
