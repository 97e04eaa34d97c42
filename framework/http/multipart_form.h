// Reading a multipart/form-data body into form fields and files. The transport calls this for
// every multipart request, and so does the multipart fuzz driver.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/error.h"
#include "framework/core/request.h"

namespace fw::http {

// Splits `body` at the boundary of `content_type` (which must be multipart/form-data with a
// valid boundary). A part whose Content-Disposition names a
// `filename` or `filename*` becomes an entry of `files` (field name, file name, declared type,
// bytes); any other named part becomes a text field of the answer, an object whose repeated
// names collect their values as a query string's do. Parts without a usable Content-Disposition
// or name are skipped. A wrong Content-Type, a body without parts or a part that cannot be
// parsed is a validation failure ("malformed multipart form"); `files` may then hold the files
// of the parts before it.
Result<nlohmann::json> ReadMultipartForm(std::string_view content_type, std::string_view body,
                                         std::vector<UploadFile>& files);

}  // namespace fw::http
