// The book-cover upload route.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/core/request.h"
#include "framework/http/router.h"

namespace api::book::v1 {

// The type carries its own route: kMeta holds path, method and access level, and Fields() ties the
// wire name to the member.
struct BookCoverImageReq {
  static constexpr fw::http::RouteMeta kMeta{"/book/coverImage", "post",          "Backend/Book",
                                             "上传封面图",       access::kAuthor, "上传图书封面图"};
  std::optional<fw::UploadFile> file;
  static auto Fields() {
    // In the rule string, the text after `#` is the message for a failed `required` check.
    return std::tuple{
        fw::http::Field("file", &BookCoverImageReq::file, "required#请上传文件", "封面图片")};
  }
};
struct BookCoverImageRes {
  std::string imageUrl;
  static auto Fields() {
    return std::tuple{fw::http::Field("imageUrl", &BookCoverImageRes::imageUrl, "", "图片地址")};
  }
};

}  // namespace api::book::v1
