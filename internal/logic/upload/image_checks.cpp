#include "internal/logic/upload/image_checks.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

#include "utility/ecode/ecode.h"
#include "utility/mime/image_sniff.h"

namespace logic::upload {
namespace {

constexpr std::string_view kImagePrefix = "image/";
// Compared as whole, case-sensitive texts: a type with parameters ("image/png; x=y") is none
// of them.
constexpr std::array<std::string_view, 4> kAcceptedTypes = {"image/jpeg", "image/png", "image/gif",
                                                            "image/webp"};

}  // namespace

fw::Result<std::string> CheckImage(const fw::UploadFile* file, Checks checks) {
  const bool book = checks == Checks::kBookCover;
  const fw::Error& refused = book ? ecode::Fail : ecode::Params;

  if (file == nullptr) return fw::Fail(refused.Sub("image_file_required"));

  std::string type = file->content_type;
  if (type.empty()) {
    if (!book) return fw::Fail(ecode::Params.Sub("image_type_invalid"));
    // The first 512 bytes, zero-padded; a part with no bytes cannot be read.
    if (file->data.empty()) return fw::Fail(ecode::Fail.Sub("image_read_failed"));
    std::array<char, mime::kSniffLength> header{};
    std::copy_n(file->data.begin(), std::min(header.size(), file->data.size()), header.begin());
    type = mime::SniffImageType(std::string_view(header.data(), header.size()));
  }
  if (!type.starts_with(kImagePrefix)) return fw::Fail(refused.Sub("image_type_invalid"));
  if (std::find(kAcceptedTypes.begin(), kAcceptedTypes.end(), type) == kAcceptedTypes.end()) {
    return fw::Fail(refused.Sub("image_format_invalid"));
  }
  if (file->data.size() > kMaxImageBytes) return fw::Fail(refused.Sub("image_size_exceeded"));
  return type;
}

fw::Result<std::string> StoreImage(const oss::Clients& clients, const fw::UploadFile& file,
                                   std::string_view folder, std::string_view type, Checks checks) {
  const bool book = checks == Checks::kBookCover;
  const oss::OSSClient* client = clients.Find(oss::kAmazonS3);
  if (client == nullptr) return fw::Fail(book ? ecode::Fail : ecode::Fail.Sub("server_error"));
  auto url = client->Upload(file, folder, type);
  if (!url) {
    if (book) return fw::Fail(url.error());
    spdlog::warn("recommendation cover not stored: {}", url.error().What());
    return fw::Fail(ecode::Fail.Sub("image_upload_failed"));
  }
  return url;
}

}  // namespace logic::upload
