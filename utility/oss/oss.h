// Object storage: the interface of a storage client and the registry of clients by name. The
// registry is filled once at start-up and only read afterwards, so uploads look clients up
// without a lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/core/request.h"

namespace oss {

// The name the S3 client is registered under.
inline constexpr std::string_view kAmazonS3 = "amazon_s3";

class OSSClient {
 public:
  virtual ~OSSClient() = default;
  // Stores an uploaded file under a generated key inside `folder`, with `content_type` as the
  // object's Content-Type and the key's extension; answers the object's URL. Storage failures are
  // errors without a code.
  [[nodiscard]] virtual fw::Result<std::string> Upload(const fw::UploadFile& file,
                                                       std::string_view folder,
                                                       std::string_view content_type) const = 0;
  // Stores the file at `path` on this machine under the key `name` exactly as given.
  [[nodiscard]] virtual fw::Result<std::string> UploadLocalFile(const std::string& path,
                                                                const std::string& name) const = 0;
};

// Storage clients by name. Built whole before the services that use it, never changed after.
class Clients {
 public:
  Clients() = default;
  explicit Clients(std::map<std::string, std::shared_ptr<const OSSClient>, std::less<>> clients)
      : clients_(std::move(clients)) {}

  // The client registered under `name`, or null.
  [[nodiscard]] const OSSClient* Find(std::string_view name) const {
    const auto found = clients_.find(name);
    return found == clients_.end() ? nullptr : found->second.get();
  }

 private:
  std::map<std::string, std::shared_ptr<const OSSClient>, std::less<>> clients_;
};

}  // namespace oss
