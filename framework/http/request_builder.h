// Building the transport-independent request from what the transport read: percent-decoding,
// query strings and forms, JSON bodies (with a bound on nesting) and the merge of parameters
// from path, query and body. Nothing here depends on the HTTP library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/request.h"

namespace fw::http {

// Percent-decoding; `plus_is_space` for query strings and forms. A broken escape stays as sent.
std::string PercentDecode(std::string_view text, bool plus_is_space);

// Adds `value` under `key`; a repeated key collects its values into an array.
void AddParam(nlohmann::json& params, const std::string& key, nlohmann::json value);

// "a=1&b=x+y&a=2" into {"a":["1","2"],"b":"x y"}.
nlohmann::json ParseUrlEncoded(std::string_view text);

// True when no array or object in the JSON `text` is nested deeper than `max_depth` levels (the
// outermost value counts as level 1). One pass over the bytes, no allocation: deeper documents
// are refused before a tree is built for them. Malformed text is left to the parser.
bool JsonDepthWithin(std::string_view text, std::size_t max_depth);

// The media type of a Content-Type value, lower case, without parameters.
std::string MediaType(std::string_view content_type);

struct BodyRules {
  std::size_t max_json_depth = 64;
};

// Fills `request.params` from the query string and a JSON or URL-encoded body (a multipart body
// is the transport's to parse: `form_fields` holds its text fields, already collected), then
// the path parameters, which win over any query or body field of the same name: the path is
// what routing and the permission check judged. A body that cannot be parsed, or nests deeper
// than allowed, sets `request.body_error`.
void BuildParams(Request& request, const std::vector<std::pair<std::string, std::string>>& path,
                 const BodyRules& rules, nlohmann::json form_fields = nullptr);

}  // namespace fw::http
