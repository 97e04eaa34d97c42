/*
 * Turns a folder into an in-memory table of files and answers requests from that table alone. Load
 * walks the folder once and stores each accepted file under its relative path with "/" separators,
 * and Serve rebuilds the same kind of key from the request path, so a lookup succeeds only when
 * both spellings agree. The helpers split along that line: prefix, containment and hashing serve
 * the load, while name checking and If-None-Match parsing serve the request. Serve only reads the
 * loaded object, so the event loops share it without a lock.
 */
#include "framework/http/static_files.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "framework/core/text.h"

namespace fw::http {
namespace {

namespace fs = std::filesystem;

// Lower-case hex, high half of each byte first: the byte 0xa7 becomes "a7". SHA-256 yields 32
// bytes, hence 64 characters.
std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

// The size test comes first, so front and back never see an empty string; it also refuses "/"
// alone. Serve relies on the missing final "/": it expects the rest of a path to begin with one
// and appends one itself for the redirect.
bool ValidPrefix(std::string_view prefix) {
  if (prefix.size() < 2 || prefix.front() != '/' || prefix.back() == '/') return false;
  return prefix.find("//") == std::string_view::npos;
}

// Whether `inner` (canonical) lies inside `root` (canonical).
bool Inside(const fs::path& root, const fs::path& inner) {
  // Compares whole path components, not characters: "/srv/www2/a" is outside "/srv/www", though
  // the string starts the same.
  auto r = root.begin();
  auto i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return false;
  }
  return true;
}

fw::Result<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fw::Fail(fw::Error::Internal("cannot open " + file.string()));
  std::ostringstream out;
  // An empty file inserts nothing, which sets the fail bit of `out`, not of `in`; it therefore
  // loads as an empty string.
  out << in.rdbuf();
  if (in.bad()) return fw::Fail(fw::Error::Internal("cannot read " + file.string()));
  return std::move(out).str();
}

// The relative file name a request path below the prefix names, or nothing when the path is
// refused. `rest` is the decoded path after the prefix's "/" ("app.js", "sub/", "").
std::optional<std::string> FileName(std::string_view rest) {
  std::string name(rest);
  // Done before the segment check, so "sub/" becomes "sub/index.html", while "sub//" becomes
  // "sub//index.html" and is refused for its empty segment.
  if (name.empty() || name.back() == '/') name += "index.html";
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view segment = std::string_view(name).substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    // Steps over the "/". After the last segment `end` is the size, so `start` passes it and the
    // loop ends: for "a/b" it goes 0, 2, 4.
    start = end + 1;
  }
  return name;
}

// An encoded "/", "\" or NUL in the path as sent: the decoded path would split or end where
// the client did not.
bool EncodesSeparator(std::string_view raw) {
  // Looks only where two characters follow the "%". Upper lets "%2f" match as well. A doubly
  // encoded "%252F" passes: its code is "25", and one decoding leaves the literal text "%2F", not
  // a separator.
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    const std::string code = Upper(raw.substr(i + 1, 2));
    if (code == "2F" || code == "5C" || code == "00") return true;
  }
  return false;
}

// Whether an If-None-Match value names `etag` (weak comparison: W/ is ignored), or is "*".
bool NoneMatch(std::string_view header, std::string_view etag) {
  std::size_t start = 0;
  while (start < header.size()) {
    // Splitting at each comma suits the tags made by Load, which hold only quotes and hex digits.
    // An empty header never enters the loop and matches nothing.
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = Trim(header.substr(start, end - start));
    start = end + 1;
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

void NotFound(fw::Response& response) {
  response.status = 404;
  response.content_type = "text/plain; charset=utf-8";
  response.body = "Not Found";
}

}  // namespace

std::string_view StaticFiles::ContentTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  };
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The last dot counts only within the last segment: "app.min.js" gives ".js", but "v1.2/readme"
  // has no extension and gets the default type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string extension = Lower(name.substr(dot));
    for (const auto& [ext, type] : kTypes) {
      if (ext == extension) return type;
    }
  }
  return "application/octet-stream";
}

fw::Result<std::shared_ptr<const StaticFiles>> StaticFiles::Load(
    std::string prefix, const std::filesystem::path& folder,
    std::vector<std::pair<std::string, std::string>> headers) {
  if (!ValidPrefix(prefix)) {
    return fw::Fail(fw::Error::Internal("static files: the prefix '" + prefix +
                                        "' must be / followed by segments, without a final /"));
  }
  std::error_code ec;
  // Canonical, so that Inside can compare it with the resolved targets of links component by
  // component.
  const fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root, ec)) {
    return fw::Fail(
        fw::Error::Internal("static files: " + folder.string() + " is not a readable folder"));
  }
  // The constructor is private, which std::make_shared could not call.
  auto files = std::shared_ptr<StaticFiles>(new StaticFiles());
  files->prefix_ = std::move(prefix);
  files->headers_ = std::move(headers);

  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return fw::Fail(fw::Error::Internal("static files: cannot list " + root.string()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fw::Fail(fw::Error::Internal("static files: cannot list " + root.string()));
    const fs::path& path = it->path();
    const std::string leaf = path.filename().string();
    if (leaf.starts_with(".")) {
      // Skipping the entry alone would still let the iterator enter a folder such as ".git".
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    const fs::path relative = path.lexically_relative(root);
    // Tested before is_regular_file, which follows links and would accept one that leads to a file
    // outside the folder.
    if (it->is_symlink(ec)) {
      // Directory links are never entered (the iterator does not follow them); a file link is
      // taken only when it resolves to a regular file inside the folder.
      const fs::path target = fs::canonical(path, ec);
      if (ec || !Inside(root, target) || !fs::is_regular_file(target, ec)) {
        spdlog::warn("static files: {} leads outside {} or to no regular file; not served",
                     relative.string(), root.string());
        ec.clear();
        continue;
      }
    } else if (!it->is_regular_file(ec)) {
      continue;
    }
    auto body = ReadWhole(path);
    if (!body) return fw::Fail(body.error());
    const std::string name = relative.generic_string();
    File file;
    file.content_type = std::string(ContentTypeOf(name));
    // Must be computed before the body is moved away below. The quotes are part of the stored tag,
    // so it goes into the header and is compared in NoneMatch unchanged.
    file.etag = "\"" + Sha256Hex(*body).substr(0, 32) + "\"";
    file.body = std::move(*body);
    files->files_.emplace(name, std::move(file));
  }
  return std::shared_ptr<const StaticFiles>(std::move(files));
}

// Serve calls this once the path is known to belong to the mount and before it picks an answer, so
// the 301, 404, 304 and 200 all carry these fields.
void StaticFiles::AddHeaders(fw::Response& response) const {
  for (const auto& [name, value] : headers_) response.headers.Set(name, value);
}

bool StaticFiles::Serve(const fw::Request& request, fw::Response& response) const {
  if (request.method != "GET" && request.method != "HEAD") return false;
  const std::string_view path = request.path;
  if (!path.starts_with(prefix_)) return false;
  const std::string_view rest = path.substr(prefix_.size());
  if (!rest.empty() && rest.front() != '/') return false;  // "/consoles" is not below "/console"
  AddHeaders(response);
  // Without the final "/", a browser would resolve a relative link "app.js" on "/console" to
  // "/app.js" instead of "/console/app.js". "/console?x=1" is sent to "/console/?x=1".
  if (rest.empty()) {
    response.status = 301;
    response.content_type = "text/plain; charset=utf-8";
    response.headers.Set(
        "Location", prefix_ + "/" + (request.raw_query.empty() ? "" : "?" + request.raw_query));
    response.body = "Moved Permanently";
    return true;
  }

  // The raw path is checked because the decoded one no longer shows which separators were encoded.
  // `rest` starts with "/" here, so substr(1) is valid even for "/" alone and then gives the
  // folder's index.html.
  const std::optional<std::string> name =
      EncodesSeparator(request.raw_path) ? std::nullopt : FileName(rest.substr(1));
  const auto found = name ? files_.find(*name) : files_.end();
  if (found == files_.end()) {
    NotFound(response);
    return true;
  }
  const File& file = found->second;
  response.headers.Set("ETag", file.etag);
  response.headers.Set("Cache-Control", std::string(kStaticCacheControl));
  response.headers.Set("X-Content-Type-Options", "nosniff");
  response.content_type = file.content_type;
  if (NoneMatch(request.headers.Get("If-None-Match"), file.etag)) {
    response.status = 304;
    response.body.clear();
    return true;
  }
  response.status = 200;
  // HEAD too: the transport sends the header fields with the body's length, not the body.
  response.body = file.body;
  return true;
}

bool ServeStatic(const StaticMounts& mounts, const fw::Request& request, fw::Response& response) {
  // A null mount is skipped. Order matters: a mount's 404 also counts as an answer, so "/a" listed
  // before "/a/b" takes every GET and HEAD below both, and neither the later mount nor a route
  // sees them.
  for (const auto& mount : mounts) {
    if (mount && mount->Serve(request, response)) return true;
  }
  return false;
}

}  // namespace fw::http
