// Uploaded files: the object key built from the client's file name, its URL encoding, and the
// image checks with type sniffing.
//
// Input: the first byte picks the checks (book cover or recommendation cover) and whether the
// part declares a type; then the file name up to the first newline, the declared type up to
// the next, and the file's bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/request.h"
#include "framework/http/request_builder.h"
#include "fuzz/drivers.h"
#include "internal/logic/upload/image_checks.h"
#include "utility/mime/image_sniff.h"
#include "utility/oss/amazon_s3/amazon_s3.h"

namespace fuzz {
namespace {

std::string_view Line(std::string_view& rest) {
  const auto newline = rest.find('\n');
  const std::string_view line = rest.substr(0, newline);
  rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
  return line;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

int FuzzUpload(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view filename = Line(rest);
  const std::string_view declared = Line(rest);

  // The key: folder, "/", 32 hexadecimal digits, then the extension of the stored type (the
  // file name never gives one).
  const std::string extension = oss::TypeExtension(declared);
  Check(extension.empty() || extension == ".jpg" || extension == ".png" || extension == ".gif" ||
            extension == ".webp",
        "an extension is one of the four image extensions");
  const std::string key =
      oss::ObjectKey("cover", filename, "2025-01-31 08:00:00", "123456", declared);
  Check(key.size() == 6 + 32 + extension.size() && key.starts_with("cover/"), "key shape");
  for (std::size_t i = 6; i < 38; ++i) Check(IsHex(key[i]), "the key's digest is hexadecimal");

  // URL encoding of any key decodes back to it and leaves only safe characters.
  const std::string encoded = oss::EncodeKey(filename);
  for (const unsigned char c : encoded) {
    Check(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/' || c == '%',
          "an encoded key has only unreserved characters, '/' and escapes");
  }
  Check(fw::http::PercentDecode(encoded, false) == filename, "an encoded key decodes back");
  Check(oss::EncodeKey(key) == key, "a generated key is safe in a URL as it is");

  // Sniffing and the checks.
  const std::string sniffed = mime::SniffImageType(rest);
  Check(sniffed == "application/octet-stream" || sniffed.starts_with("image/"),
        "sniffing answers an image type or none");
  fw::UploadFile file;
  file.field = "file";
  file.filename = std::string(filename);
  if ((mode & 2) != 0) file.content_type = std::string(declared);
  file.data = std::string(rest);
  const auto checks = (mode & 1) != 0 ? logic::upload::Checks::kBookCover
                                      : logic::upload::Checks::kRecommendationCover;
  const auto accepted = logic::upload::CheckImage(&file, checks);
  if (accepted) {
    Check(accepted->starts_with("image/"), "an accepted upload is an image type");
    Check(*accepted == sniffed, "an accepted upload is stored with the type of its bytes");
    Check(file.content_type.empty() || file.content_type == *accepted,
          "an accepted upload agrees with its declared type");
    Check(file.data.size() <= logic::upload::kMaxImageBytes, "an accepted image is within size");
  }
  Check(!logic::upload::CheckImage(nullptr, checks), "no file is refused");
  return 0;
}

}  // namespace fuzz
