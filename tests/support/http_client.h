// A small HTTP client for tests (libcurl): every method, custom headers, JSON, URL-encoded or
// multipart bodies; answers with status, headers, body and the body parsed as JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;     // 0 when no answer arrived (see `error`)
  std::string error;   // libcurl's description of a failed exchange
  HeaderList headers;  // in arrival order, names as sent
  std::string body;
  nlohmann::json json;  // the body parsed as JSON; discarded (is_discarded()) when it is not

  // The first value of a header (case-insensitive name), or empty text.
  [[nodiscard]] std::string Header(std::string_view name) const;
  [[nodiscard]] bool HasHeader(std::string_view name) const;
};

// One part of a multipart form: a file part when `filename` is set.
struct FormPart {
  std::string name;
  std::string value;
  std::string filename;
  std::string content_type;
};

class HttpClient {
 public:
  explicit HttpClient(int port, std::string host = "127.0.0.1");

  // `path` may carry a query string. An empty `content_type` sends no Content-Type header.
  [[nodiscard]] HttpResponse Send(std::string_view method, std::string_view path,
                                  std::string body = {}, std::string content_type = {},
                                  const HeaderList& headers = {}) const;

  [[nodiscard]] HttpResponse Get(std::string_view path, const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Delete(std::string_view path, const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Options(std::string_view path, const HeaderList& headers = {}) const;
  // A JSON body with any method (POST, PUT, PATCH, DELETE).
  [[nodiscard]] HttpResponse Json(std::string_view method, std::string_view path,
                                  const nlohmann::json& body, const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Post(std::string_view path, const nlohmann::json& body,
                                  const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Put(std::string_view path, const nlohmann::json& body,
                                 const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Patch(std::string_view path, const nlohmann::json& body,
                                   const HeaderList& headers = {}) const;
  // An application/x-www-form-urlencoded body (fields are percent-encoded here).
  [[nodiscard]] HttpResponse Form(std::string_view method, std::string_view path,
                                  const HeaderList& fields, const HeaderList& headers = {}) const;
  [[nodiscard]] HttpResponse Multipart(std::string_view method, std::string_view path,
                                       const std::vector<FormPart>& parts,
                                       const HeaderList& headers = {}) const;

  [[nodiscard]] std::string Url(std::string_view path) const;

 private:
  std::string base_;
};

// Percent-encodes a query or form component.
std::string UrlEncode(std::string_view text);

}  // namespace test_support
