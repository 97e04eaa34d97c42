// A multipart body into a declared record, the way the transport reads one: the form reader the
// transport calls (fw::http::ReadMultipartForm) splits the body
// into text fields and files, then the parameters are built and the record is bound.
//
// Input: the boundary up to the first newline, then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/http/multipart_form.h"
#include "framework/http/request_builder.h"
#include "fuzz/drivers.h"
#include "fuzz/record.h"

namespace fuzz {

int FuzzMultipart(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view boundary = input.substr(0, newline);

  fw::Request request;
  request.method = "POST";
  const std::string content_type = "multipart/form-data; boundary=" + std::string(boundary);
  request.headers.Add("Content-Type", content_type);
  request.body = std::string(input.substr(newline + 1));

  nlohmann::json fields;
  auto form = fw::http::ReadMultipartForm(content_type, request.body, request.files);
  if (form) {
    Check(form->is_object(), "the text fields are an object");
    fields = std::move(*form);
  } else {
    Check(!form.error().Message().empty(), "a refused form has a message");
    request.body_error = form.error().Message();
  }
  for (const auto& file : request.files) {
    Check(file.data.size() <= request.body.size(), "a part lies inside the body");
    Check(request.body.find(file.data) != std::string::npos, "a file's bytes are the body's");
  }
  fw::http::BuildParams(request, {}, fw::http::BodyRules{}, std::move(fields));
  BindAndCheck(request);
  return 0;
}

}  // namespace fuzz
