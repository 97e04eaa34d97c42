// The checks an uploaded image passes before it is stored, and the storing itself. Two callers
// use them with different failure forms: the book cover (`kBookCover`) and the recommendation
// cover (`kRecommendationCover`).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/core/request.h"
#include "utility/oss/oss.h"

namespace logic::upload {

// The largest image accepted, in bytes (1 MiB).
inline constexpr std::size_t kMaxImageBytes = 1048576;

enum class Checks {
  // Failures answer Fail; a part without Content-Type is judged by its bytes alone; a part
  // without bytes answers image_read_failed.
  kBookCover,
  // Failures answer Params; a part without Content-Type (or a shorter one than "image/") is
  // refused as image_type_invalid; a part without bytes answers Fail with image_upload_failed.
  kRecommendationCover,
};

// Runs the checks in order (file present; the declared type, when there is one: "image/"
// prefix, accepted format; the bytes: present, sniffed as an image, of an accepted format, of
// the declared type; size) and answers the type sniffed from the bytes, which the file is
// stored with. The file name plays no part.
fw::Result<std::string> CheckImage(const fw::UploadFile* file, Checks checks);

// Stores a checked image through the "amazon_s3" client into `folder`, with `type` as its
// Content-Type. A book cover passes a missing client up as Fail and a storage error unchanged;
// a recommendation cover answers Fail with server_error and image_upload_failed.
fw::Result<std::string> StoreImage(const oss::Clients& clients, const fw::UploadFile& file,
                                   std::string_view folder, std::string_view type, Checks checks);

}  // namespace logic::upload
