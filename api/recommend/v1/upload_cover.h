// The recommendation-cover upload route.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/core/request.h"
#include "framework/http/router.h"

namespace api::recommend::v1 {

struct UploadCoverReq {
  static constexpr fw::http::RouteMeta kMeta{"/recommend/upload-cover", "post", "Backend/Recommend",
                                             "上传推荐封面图", access::kNobody};
  // The rule for this field is empty, so a request without a file passes it and leaves the
  // optional unset; the handler has to test it before use.
  std::optional<fw::UploadFile> file;
  static auto Fields() {
    return std::tuple{fw::http::Field("file", &UploadCoverReq::file, "", "封面图片")};
  }
};
struct UploadCoverRes {
  // Named `url` on the wire, whereas the book-cover upload answers with `imageUrl`, so a client
  // cannot read both replies alike.
  std::string url;
  static auto Fields() {
    return std::tuple{fw::http::Field("url", &UploadCoverRes::url, "", "图片地址")};
  }
};

}  // namespace api::recommend::v1
