/*
 * Turns each call into one blocking libcurl exchange and returns the outcome as a plain value. The
 * verb helpers funnel into Send, which decides whether a body goes out; Send and Multipart both
 * end in Perform, which sets up, runs and releases a fresh curl handle. During the run two
 * callbacks fill the response's body and headers; status and parsed JSON follow afterwards.
 */
#include "tests/support/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "framework/core/request.h"

namespace test_support {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// curl may deliver a body in several pieces, so each is appended. Returning a smaller count would
// make curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// curl passes one header line per call, not null-terminated. "Content-Type: text/html\r\n" is
// stored as Content-Type and text/html; a line without a colon, such as the closing blank one,
// adds nothing.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) response->headers.clear();  // a new status line (100 Continue)
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

HttpResponse Perform(const std::string& url, std::string_view method, const std::string* body,
                     const std::string& content_type, const HeaderList& headers,
                     const std::vector<FormPart>* parts) {
  GlobalInit();
  HttpResponse response;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  // Declared after the curl handle so that it is freed before the handle it was created from.
  std::unique_ptr<curl_mime, MimeDeleter> mime_owner;
  curl_mime* mime = nullptr;
  if (parts != nullptr) {
    mime_owner.reset(curl_mime_init(curl.get()));
    mime = mime_owner.get();
    for (const FormPart& part : *parts) {
      curl_mimepart* p = curl_mime_addpart(mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.value.data(), part.value.size());
      if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &response);

  const std::string verb(method);
  if (mime != nullptr) {
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime);
  } else if (body != nullptr) {
    // curl keeps this pointer without copying, so the body must live until the transfer ends; the
    // explicit size lets it hold null bytes or be empty.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body->size()));
  }
  // A body or mime option already makes curl send POST, so that case needs nothing more. For other
  // verbs CUSTOMREQUEST replaces just the word in the request line: PUT with JSON is a POST
  // transfer named PUT.
  if (verb == "GET" && body == nullptr && mime == nullptr) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  } else if (verb != "POST" || (body == nullptr && mime == nullptr)) {
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  // Appending returns the list's head, so ownership is released for the call and taken back after
  // it; otherwise reset would free the list still in use.
  auto add = [&](const std::string& line) {
    list.reset(curl_slist_append(list.release(), line.c_str()));
  };
  // curl would otherwise send form-urlencoded for any body, and wait for 100-continue.
  if (mime == nullptr)
    add(content_type.empty() ? "Content-Type:" : "Content-Type: " + content_type);
  add("Expect:");
  for (const auto& [name, value] : headers) {
    // curl drops a "Name:" line that has no value; "Name;" is its form for sending the header
    // empty.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());

  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    response.error = curl_easy_strerror(code);
  }
  // Read after a failure too: an exchange that breaks off after the status line has both a status
  // and an error.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  // The false argument turns exceptions off, so an empty or non-JSON body gives a discarded value
  // instead of throwing.
  response.json = nlohmann::json::parse(response.body, nullptr, false);
  return response;
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (fw::EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (fw::EqualsIgnoreCase(key, name)) return true;
  }
  return false;
}

// Works byte by byte: "a b" gives a%20b, and a UTF-8 é gives %C3%A9. The unsigned cast matters
// because isalnum is undefined for negative char values.
std::string UrlEncode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

HttpClient::HttpClient(int port, std::string host)
    : base_(fmt::format("http://{}:{}", host, port)) {}

// The path is appended as it stands, so it must begin with a slash and already be percent-encoded.
std::string HttpClient::Url(std::string_view path) const {
  return base_ + std::string(path);
}

HttpResponse HttpClient::Send(std::string_view method, std::string_view path, std::string body,
                              std::string content_type, const HeaderList& headers) const {
  // POST, PUT and PATCH send even an empty body, so the request states a length of zero; other
  // methods send one only when there is text.
  const bool has_body = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  return Perform(Url(path), method, has_body ? &body : nullptr, content_type, headers, nullptr);
}

HttpResponse HttpClient::Get(std::string_view path, const HeaderList& headers) const {
  return Send("GET", path, {}, {}, headers);
}
HttpResponse HttpClient::Delete(std::string_view path, const HeaderList& headers) const {
  return Send("DELETE", path, {}, {}, headers);
}
HttpResponse HttpClient::Options(std::string_view path, const HeaderList& headers) const {
  return Send("OPTIONS", path, {}, {}, headers);
}

HttpResponse HttpClient::Json(std::string_view method, std::string_view path,
                              const nlohmann::json& body, const HeaderList& headers) const {
  return Send(method, path, body.dump(), "application/json", headers);
}
HttpResponse HttpClient::Post(std::string_view path, const nlohmann::json& body,
                              const HeaderList& headers) const {
  return Json("POST", path, body, headers);
}
HttpResponse HttpClient::Put(std::string_view path, const nlohmann::json& body,
                             const HeaderList& headers) const {
  return Json("PUT", path, body, headers);
}
HttpResponse HttpClient::Patch(std::string_view path, const nlohmann::json& body,
                               const HeaderList& headers) const {
  return Json("PATCH", path, body, headers);
}

HttpResponse HttpClient::Form(std::string_view method, std::string_view path,
                              const HeaderList& fields, const HeaderList& headers) const {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Each field adds at least "=", so an empty body means the first field. Fields a=1 and b="x y"
    // give a=1&b=x%20y.
    if (!body.empty()) body += '&';
    body += UrlEncode(name) + "=" + UrlEncode(value);
  }
  return Send(method, path, std::move(body), "application/x-www-form-urlencoded", headers);
}

HttpResponse HttpClient::Multipart(std::string_view method, std::string_view path,
                                   const std::vector<FormPart>& parts,
                                   const HeaderList& headers) const {
  // The content type stays empty because curl writes the multipart one itself, with the boundary
  // it generated.
  return Perform(Url(path), method, nullptr, {}, headers, &parts);
}

}  // namespace test_support
