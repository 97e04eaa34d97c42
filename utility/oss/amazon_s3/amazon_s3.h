// The S3 storage client: puts objects over the S3 API with static credentials, signed with
// AWS Signature Version 4 by libcurl. Without an endpoint it speaks to the region's public
// Amazon S3 address (virtual-host style); with one, to that S3-compatible store (path style).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/config/config.h"
#include "utility/oss/oss.h"

namespace oss {

struct S3Settings {
  std::string key;     // access key id (a credential: never logged)
  std::string secret;  // secret access key (a credential: never logged)
  std::string region;
  std::string bucket;
  std::string endpoint;            // empty: Amazon S3 itself; else e.g. "http://127.0.0.1:14569"
  long connect_timeout_ms = 3000;  // to reach the store
  long timeout_ms = 20000;         // for the whole request, connecting included
};

// The settings `oss.s3.*` of the configuration.
S3Settings S3SettingsFrom(const fw::config::Config& config);

// Percent-encodes an object key for the URL path (and so for the signature): every byte but
// the unreserved ones and "/".
std::string EncodeKey(std::string_view key);

// The extension of a generated key, from the type the object is stored with (never from the
// client's file name): ".jpg", ".png", ".gif" or ".webp" for the four accepted image types,
// empty for any other type.
std::string TypeExtension(std::string_view content_type);

// The generated object key: folder, "/", the lower-case hexadecimal MD5 of file name + local
// date-time text + random digits, then the extension of `content_type`.
std::string ObjectKey(std::string_view folder, std::string_view filename, std::string_view datetime,
                      std::string_view digits, std::string_view content_type);

// The server's local date-time as "YYYY-MM-DD hh:mm:ss".
std::string LocalDateTimeText();

// `count` decimal digits, each a byte of the system's secure random source modulo 10.
fw::Result<std::string> RandomDigits(std::size_t count);

class AmazonS3Client final : public OSSClient {
 public:
  // The client of these settings. Settings that cannot form a request (an endpoint that is no
  // http:// or https:// address, a region or bucket with characters they cannot have) are an
  // error. Missing credentials, region or bucket are not: such a client fails every upload.
  static fw::Result<std::shared_ptr<const AmazonS3Client>> Create(S3Settings settings);
  ~AmazonS3Client() override;
  AmazonS3Client(const AmazonS3Client&) = delete;
  AmazonS3Client& operator=(const AmazonS3Client&) = delete;

  [[nodiscard]] fw::Result<std::string> Upload(const fw::UploadFile& file, std::string_view folder,
                                               std::string_view content_type) const override;
  [[nodiscard]] fw::Result<std::string> UploadLocalFile(const std::string& path,
                                                        const std::string& name) const override;

  // The URL of the object `key` (percent-encoded).
  [[nodiscard]] std::string ObjectUrl(std::string_view key) const;

 private:
  explicit AmazonS3Client(S3Settings settings);
  // PUT of one object; answers its URL.
  [[nodiscard]] fw::Result<std::string> Put(std::string_view key, std::string_view body,
                                            std::string_view content_type) const;

  S3Settings settings_;
  bool configured_ = false;  // key, secret, region and bucket all set
  std::string base_url_;     // scheme and host (and path prefix) before the key
  std::string sigv4_;        // libcurl's signing parameter, "aws:amz:<region>:s3"
};

}  // namespace oss
