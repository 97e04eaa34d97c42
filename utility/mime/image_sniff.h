// Image type sniffing by the image type pattern matching algorithm of the WHATWG MIME Sniffing
// standard, for uploaded parts that arrive without a Content-Type.
#pragma once

#include <string>
#include <string_view>

namespace mime {

// The bytes the sniffing looks at: the resource's first 512 (the rest of the header buffer,
// when the resource is shorter, is zeros).
inline constexpr std::size_t kSniffLength = 512;

// The image type of `header` by the standard's image pattern table ("image/x-icon",
// "image/bmp", "image/gif", "image/webp", "image/png" or "image/jpeg"), or
// "application/octet-stream" when no image pattern matches: every other outcome of the full
// algorithm (text, HTML, archives, ...) is not an image type either.
std::string SniffImageType(std::string_view header);

}  // namespace mime
