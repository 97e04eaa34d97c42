#include "framework/http/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace fw::http {
namespace {

// How the writer treats each byte of a text.
enum ByteClass : std::uint8_t {
  kPlain,      // copied as is
  kEscaped,    // a control character, '"' or '\\'
  kMultiByte,  // the start (or a stray part) of a multi-byte UTF-8 sequence
};

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\') {
      table[b] = kEscaped;
    } else if (b >= 0x80) {
      table[b] = kMultiByte;
    } else {
      table[b] = kPlain;
    }
  }
  return table;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void WriteEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\b':
      out.append("\\b");
      return;
    case '\t':
      out.append("\\t");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    default: {
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

// The well-formed UTF-8 sequences (Unicode table 3-7): for a lead byte, the number of bytes
// that follow it and the range of the first of them (the others are 80..BF). Zero for a byte
// that cannot start a sequence.
struct Lead {
  int follow = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

constexpr Lead LeadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

// The index after the well-formed UTF-8 sequence that starts at text[i] (a byte >= 0x80), or i
// when none starts there.
std::size_t WellFormedEnd(std::string_view text, std::size_t i) {
  const Lead expected = LeadOf(static_cast<unsigned char>(text[i]));
  const auto follow = static_cast<std::size_t>(expected.follow);
  if (follow == 0 || text.size() - i <= follow) return i;
  for (std::size_t k = 1; k <= follow; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    const unsigned char low = k == 1 ? expected.low : 0x80;
    const unsigned char high = k == 1 ? expected.high : 0xBF;
    if (c < low || c > high) return i;
  }
  return i + 1 + follow;
}

// Writes the UTF-8 sequence that starts at text[i] (a byte >= 0x80) and returns the index
// after what it consumed. A sequence that breaks off is written as one U+FFFD and the byte that
// broke it is read again as a start; a byte that cannot start a sequence is one U+FFFD.
std::size_t WriteMultiByte(std::string& out, std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const Lead expected = LeadOf(lead);
  if (expected.follow == 0) {
    out.append(kReplacement);
    return i + 1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < expected.follow; ++k, ++j) {
    const unsigned char low = k == 0 ? expected.low : 0x80;
    const unsigned char high = k == 0 ? expected.high : 0xBF;
    if (j >= text.size()) {
      out.append(kReplacement);
      return j;
    }
    const auto c = static_cast<unsigned char>(text[j]);
    if (c < low || c > high) {
      out.append(kReplacement);
      return j;
    }
  }
  out.append(text.substr(i, j - i));
  return j;
}

}  // namespace

void WriteString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const std::size_t n = text.size();
  // Plain bytes and well-formed multi-byte sequences (all of a Chinese text) are copied in one
  // piece up to the next byte that needs writing otherwise.
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < n) {
    // A run of plain bytes in a loop of its own: one load and one compare per byte, and no jump
    // out of the loop and back for each byte.
    while (i < n && kByteClass[static_cast<unsigned char>(text[i])] == kPlain) {
      ++i;
    }
    if (i == n) {
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const std::uint8_t kind = kByteClass[c];
    if (kind == kMultiByte) {
      if (const std::size_t end = WellFormedEnd(text, i); end != i) {
        i = end;
        continue;
      }
    }
    out.append(text.data() + written, i - written);
    if (kind == kEscaped) {
      WriteEscape(out, c);
      ++i;
    } else {
      i = WriteMultiByte(out, text, i);
    }
    written = i;
  }
  out.append(text.data() + written, n - written);
  out.push_back('"');
}

void WriteInt(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void WriteUint(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void WriteDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    WriteNull(out);
    return;
  }
  // nlohmann's own conversion (Grisu2, with its layout of exponents and the ".0" of integral
  // values): the standard library's shortest form differs from it for some values.
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void WriteJson(std::string& out, const nlohmann::ordered_json& value) {
  out.append(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void WriteJson(std::string& out, const nlohmann::json& value) {
  out.append(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace fw::http
