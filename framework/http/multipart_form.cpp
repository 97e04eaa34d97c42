// multipart/form-data (RFC 7578 on the framing of RFC 2046): the body is a preamble, then
// parts each introduced by a line "--boundary", and a closing line "--boundary--". A part is
// header lines, an empty line, and its bytes up to the CRLF before the next boundary line.
#include "framework/http/multipart_form.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "framework/core/request.h"
#include "framework/core/text.h"
#include "framework/http/request_builder.h"

namespace fw::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// One `name=value` parameter list after a media type or disposition: `; a=b; c="d e"`.
// Names are lower-cased; quoted values lose their quotes and backslash escapes. Nullopt when
// the text breaks the grammar.
std::optional<std::vector<std::pair<std::string, std::string>>> Parameters(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    text = TrimBlanks(text);
    if (text.empty()) return out;
    if (text.front() != ';') return std::nullopt;
    text.remove_prefix(1);
    text = TrimBlanks(text);
    if (text.empty()) return out;  // a trailing ";" is tolerated
    std::size_t n = 0;
    while (n < text.size() && IsTokenChar(text[n])) ++n;
    if (n == 0) return std::nullopt;
    std::string name(text.substr(0, n));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    text = TrimBlanks(text.substr(n));
    if (text.empty() || text.front() != '=') return std::nullopt;
    text = TrimBlanks(text.substr(1));
    std::string value;
    if (!text.empty() && text.front() == '"') {
      std::size_t i = 1;
      bool closed = false;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          value += text[++i];
        } else if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          value += text[i];
        }
      }
      if (!closed) return std::nullopt;
      text = text.substr(i);
    } else {
      std::size_t m = 0;
      while (m < text.size() && text[m] != ';' && text[m] != ' ' && text[m] != '\t') ++m;
      if (m == 0) return std::nullopt;
      value = std::string(text.substr(0, m));
      text = text.substr(m);
    }
    out.emplace_back(std::move(name), std::move(value));
  }
}

const std::string* Find(const std::vector<std::pair<std::string, std::string>>& params,
                        std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

// RFC 2046: 1 to 70 characters of a restricted set, not ending in a space.
bool ValidBoundary(std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
  return std::all_of(boundary.begin(), boundary.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
  });
}

struct Part {
  Headers headers;
  std::string_view body;
};

// Header lines of one part, up to the empty line; false when a line is not `name: value`.
bool ReadPart(std::string_view text, Part& part) {
  for (;;) {
    const auto end = text.find(kCrlf);
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + kCrlf.size());
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    part.headers.Add(std::string(name), std::string(TrimBlanks(line.substr(colon + 1))));
  }
  part.body = text;
  return true;
}

}  // namespace

Result<nlohmann::json> ReadMultipartForm(std::string_view content_type, std::string_view body,
                                         std::vector<UploadFile>& files) {
  const auto malformed = [] { return Fail(Error::Validation("malformed multipart form")); };
  if (MediaType(content_type) != "multipart/form-data") return malformed();
  const auto semicolon = content_type.find(';');
  if (semicolon == std::string_view::npos) return malformed();
  const auto type_params = Parameters(content_type.substr(semicolon));
  if (!type_params) return malformed();
  const std::string* boundary = Find(*type_params, "boundary");
  if (boundary == nullptr || !ValidBoundary(*boundary)) return malformed();

  // The delimiter is CRLF "--" boundary; the first one may open the body without the CRLF.
  const std::string dash = "--" + *boundary;
  const std::string delimiter = std::string(kCrlf) + dash;
  std::size_t at = 0;
  if (body.substr(0, dash.size()) != dash) {
    at = body.find(delimiter);
    if (at == std::string_view::npos) return malformed();
    at += kCrlf.size();
  }
  nlohmann::json fields = nlohmann::json::object();
  bool closed = false;
  std::size_t parts = 0;
  for (;;) {
    at += dash.size();
    // After a delimiter: "--" closes the body; otherwise transport padding, then CRLF.
    if (body.substr(at, 2) == "--") {
      closed = true;
      break;
    }
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (body.substr(at, kCrlf.size()) != kCrlf) return malformed();
    at += kCrlf.size();
    const auto next = body.find(delimiter, at);
    if (next == std::string_view::npos) return malformed();
    Part part;
    if (!ReadPart(body.substr(at, next - at), part)) return malformed();
    ++parts;
    at = next + kCrlf.size();

    const std::string disposition = part.headers.Get("Content-Disposition");
    if (disposition.empty()) continue;
    const auto first = disposition.find(';');
    const std::string_view kind =
        TrimBlanks(std::string_view(disposition)
                       .substr(0, first == std::string::npos ? disposition.size() : first));
    if (kind.empty() || !std::all_of(kind.begin(), kind.end(), IsTokenChar)) continue;
    const auto params = first == std::string::npos
                            ? std::make_optional(std::vector<std::pair<std::string, std::string>>{})
                            : Parameters(std::string_view(disposition).substr(first));
    if (!params) continue;
    const std::string* name = Find(*params, "name");
    if (name == nullptr) continue;
    const std::string* filename_star = Find(*params, "filename*");
    const std::string* filename = Find(*params, "filename");
    if (filename_star != nullptr || filename != nullptr) {
      UploadFile file;
      file.field = *name;
      file.filename = filename_star != nullptr ? *filename_star : *filename;
      file.content_type = part.headers.Get("Content-Type");
      file.data = std::string(part.body);
      files.push_back(std::move(file));
    } else {
      AddParam(fields, *name, std::string(part.body));
    }
  }
  if (!closed || parts == 0) return malformed();
  return fields;
}

}  // namespace fw::http
