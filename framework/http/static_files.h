// A folder of static files served under a URL prefix (the back-office console, the API docs).
//
// Every file is read into memory once, when the folder is loaded at start-up, together with its
// Content-Type, a strong ETag (SHA-256 of the bytes) and its Cache-Control; afterwards the object
// is read-only and shared by every request thread. A request can only ever name one of the files
// read then: the disk is never touched while serving, so nothing outside the folder, and nothing
// added to it later, can be reached. There is no directory listing.
//
// The transport asks each mount in turn before routing (`ServeStatic`); a mount answers only
// GET and HEAD requests whose path lies under its prefix, and leaves every other request to the
// routes.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"
#include "framework/core/request.h"

namespace fw::http {

class StaticFiles {
 public:
  // One file as it is served.
  struct File {
    std::string body;
    std::string content_type;
    std::string etag;  // strong: "\"" + 32 hex digits of the bytes' SHA-256 + "\""
  };

  // Reads every regular file below `folder` (sub-folders included) to be served under `prefix`
  // ("/console": "/console/app.js" is the file app.js). Names starting with "." are left out;
  // a symbolic link is followed only when its target is a regular file inside the folder,
  // otherwise it is left out with a warning. Fails when the folder cannot be read, or when
  // `prefix` is not "/" followed by one or more non-empty segments without a trailing "/".
  // `headers` go with every answer of the mount (a content security policy, framing rules).
  static fw::Result<std::shared_ptr<const StaticFiles>> Load(
      std::string prefix, const std::filesystem::path& folder,
      std::vector<std::pair<std::string, std::string>> headers = {});

  // Answers `request` when it is a GET or HEAD whose path is the prefix or lies below it, and
  // returns true; otherwise leaves `response` alone and returns false.
  //   prefix            301 to prefix + "/" (the query string kept)
  //   prefix/ or a path ending in "/"   that folder's index.html, else 404 (no listing)
  //   prefix/NAME       the file, 200, or 304 when If-None-Match names its ETag
  //   anything else below the prefix: 404 "Not Found", also for a path with an empty, "." or
  //   ".." segment, a backslash, a NUL, or an encoded "/" or "\" (%2F, %5C) as sent
  // HEAD answers the headers of GET without the body.
  bool Serve(const fw::Request& request, fw::Response& response) const;

  [[nodiscard]] const std::string& prefix() const { return prefix_; }
  // The files by their path below the folder ("index.html", "js/app.js").
  [[nodiscard]] const std::map<std::string, File, std::less<>>& files() const { return files_; }

  // Content-Type of a file name by its extension (application/octet-stream when unknown).
  static std::string_view ContentTypeOf(std::string_view name);

 private:
  StaticFiles() = default;

  // The mount's own header fields on `response`.
  void AddHeaders(fw::Response& response) const;

  std::string prefix_;
  std::map<std::string, File, std::less<>> files_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// Every file is revalidated on each use (its name does not change when its bytes do); the ETag
// makes that a 304 without the body.
inline constexpr std::string_view kStaticCacheControl = "no-cache";

using StaticMounts = std::vector<std::shared_ptr<const StaticFiles>>;

// The first mount that answers `request` (see StaticFiles::Serve); false when none does.
bool ServeStatic(const StaticMounts& mounts, const fw::Request& request, fw::Response& response);

}  // namespace fw::http
