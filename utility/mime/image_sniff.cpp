#include "utility/mime/image_sniff.h"

#include <array>
#include <cstdint>

namespace mime {
namespace {

// One row of the image type pattern table: the pattern, its mask (same length) and the type.
// No image pattern ignores leading bytes.
struct Pattern {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// In the order of the standard's table; the first match wins.
constexpr std::array kImagePatterns{
    // Windows icon: 00 00 01 00.
    Pattern{"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},
    // Windows cursor: 00 00 02 00.
    Pattern{"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},
    // "BM", a BMP signature.
    Pattern{"BM"sv, "\xFF\xFF"sv, "image/bmp"sv},
    // "GIF87a" and "GIF89a".
    Pattern{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    Pattern{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    // "RIFF", four bytes of any value, then "WEBPVP".
    Pattern{"RIFF\x00\x00\x00\x00WEBPVP"sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    // The PNG signature: 89 "PNG" 0D 0A 1A 0A.
    Pattern{"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"sv},
    // The JPEG SOI marker followed by the first byte of another marker.
    Pattern{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"sv},
};

// The pattern matching algorithm: every byte of the input, masked, equals the pattern's byte.
bool Matches(std::string_view input, const Pattern& p) {
  if (input.size() < p.pattern.size()) return false;
  for (std::size_t i = 0; i < p.pattern.size(); ++i) {
    const auto masked = static_cast<std::uint8_t>(static_cast<std::uint8_t>(input[i]) &
                                                  static_cast<std::uint8_t>(p.mask[i]));
    if (masked != static_cast<std::uint8_t>(p.pattern[i])) return false;
  }
  return true;
}

}  // namespace

std::string SniffImageType(std::string_view header) {
  for (const Pattern& p : kImagePatterns) {
    if (Matches(header, p)) return std::string(p.type);
  }
  return "application/octet-stream";
}

}  // namespace mime
