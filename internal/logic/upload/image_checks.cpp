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

bool Accepted(std::string_view type) {
  return std::find(kAcceptedTypes.begin(), kAcceptedTypes.end(), type) != kAcceptedTypes.end();
}

}  // namespace

fw::Result<std::string> CheckImage(const fw::UploadFile* file, Checks checks) {
  const bool book = checks == Checks::kBookCover;
  const fw::Error& refused = book ? ecode::Fail : ecode::Params;

  if (file == nullptr) return fw::Fail(refused.Sub("image_file_required"));

  // The declared type, when there is one, must be an accepted image type itself.
  const std::string& declared = file->content_type;
  if (declared.empty()) {
    if (!book) return fw::Fail(ecode::Params.Sub("image_type_invalid"));
  } else {
    if (!declared.starts_with(kImagePrefix)) return fw::Fail(refused.Sub("image_type_invalid"));
    if (!Accepted(declared)) return fw::Fail(refused.Sub("image_format_invalid"));
  }

  // The bytes decide what the file is: the first 512, zero-padded. A part with no bytes cannot
  // be read.
  if (file->data.empty()) {
    return fw::Fail(book ? ecode::Fail.Sub("image_read_failed")
                         : ecode::Fail.Sub("image_upload_failed"));
  }
  std::array<char, mime::kSniffLength> header{};
  std::copy_n(file->data.begin(), std::min(header.size(), file->data.size()), header.begin());
  const std::string sniffed = mime::SniffImageType(std::string_view(header.data(), header.size()));
  if (!sniffed.starts_with(kImagePrefix)) return fw::Fail(refused.Sub("image_type_invalid"));
  if (!Accepted(sniffed)) return fw::Fail(refused.Sub("image_format_invalid"));
  // A declared type that is not the type of the bytes (an HTML page sent as image/gif, a PNG
  // sent as image/webp) is refused: the object would be served as what it is not.
  if (!declared.empty() && declared != sniffed) return fw::Fail(refused.Sub("image_type_invalid"));

  if (file->data.size() > kMaxImageBytes) return fw::Fail(refused.Sub("image_size_exceeded"));
  return sniffed;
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
