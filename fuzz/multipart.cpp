// A multipart body into a declared record: the body is split and each part parsed by RESTinio's
// multipart helpers, then text parts become parameters and file parts files, the way the
// transport collects them, and the record is bound.
//
// Input: the boundary up to the first newline, then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <restinio/all.hpp>
#include <restinio/helpers/http_field_parsers/content-disposition.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include "framework/http/request_builder.h"
#include "fuzz/drivers.h"
#include "fuzz/record.h"

namespace fuzz {

int FuzzMultipart(const std::uint8_t* data, std::size_t size) {
  namespace mp = restinio::multipart_body;
  namespace hfp = restinio::http_field_parsers;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view boundary = input.substr(0, newline);
  if (mp::check_boundary_value(boundary)) return 0;  // a refused boundary: no enumeration
  const std::string_view body = input.substr(newline + 1);

  fw::Request request;
  request.method = "POST";
  request.headers.Add("Content-Type", "multipart/form-data; boundary=" + std::string(boundary));
  request.body = std::string(body);
  nlohmann::json fields = nlohmann::json::object();
  const auto parts = mp::split_multipart_body(request.body, "--" + std::string(boundary));
  bool malformed = parts.empty();
  for (const auto one : parts) {
    auto part = mp::try_parse_part(one);
    if (!part) {
      malformed = true;
      break;
    }
    const auto disposition = part->fields.opt_value_of(restinio::http_field::content_disposition);
    if (!disposition) continue;
    const auto parsed = hfp::content_disposition_value_t::try_parse(*disposition);
    if (!parsed) continue;
    const auto name = hfp::find_first(parsed->parameters, "name");
    if (!name) continue;
    const auto filename_star = hfp::find_first(parsed->parameters, "filename*");
    const auto filename = hfp::find_first(parsed->parameters, "filename");
    if (filename_star || filename) {
      fw::UploadFile file;
      file.field = std::string(name->data(), name->size());
      const auto chosen = filename_star ? *filename_star : *filename;
      file.filename = std::string(chosen.data(), chosen.size());
      if (const auto type = part->fields.opt_value_of(restinio::http_field::content_type)) {
        file.content_type = std::string(*type);
      }
      file.data = std::string(part->body);
      Check(file.data.size() <= body.size(), "a part lies inside the body");
      request.files.push_back(std::move(file));
    } else {
      fw::http::AddParam(fields, std::string(name->data(), name->size()), std::string(part->body));
    }
  }
  if (malformed) {
    request.body_error = "malformed multipart form";
    fields = nullptr;
  }
  fw::http::BuildParams(request, {}, fw::http::BodyRules{}, std::move(fields));
  BindAndCheck(request);
  return 0;
}

}  // namespace fuzz
