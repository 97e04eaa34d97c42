// Static files: what a folder loaded at start-up serves under its prefix, and what it refuses
// (paths outside the folder, links leading out, listings), directly and through the server.
#include "framework/http/static_files.h"

#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http/frame.h"
#include "tests/http/raw_connection.h"

namespace frame_test {
namespace {

namespace fs = std::filesystem;
using fw::http::StaticFiles;

// Each test builds a throwaway folder on disk, loads it with StaticFiles::Load and then asks for
// paths below its prefix. Load can fail, so its result is checked before it is dereferenced. Most
// tests call Serve directly: true means that the folder has answered, be it with a file, a
// redirect, a 304 or a 404, and false leaves the request to the routes. The last test hands the
// loaded files to a running server and repeats the main checks over TCP, using libcurl and a raw
// socket where the ordinary client would hide what is sent or received.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A folder to serve: an index page, a script, a sub-folder with and one without an index page,
// a hidden file, a link to a file inside and links leading out; beside it a file that must
// never be served.
class StaticFolder {
 public:
  // The process id and a counter go into the name, so test processes running side by side, and
  // folders made one after another, do not share a directory.
  StaticFolder()
      : base_(fs::temp_directory_path() /
              ("brimlet-static-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    // A process that ended without cleaning up may have left a directory with the same id and
    // count.
    fs::remove_all(base_);
    // It lies beside root(), not in it: the target that leak.txt, up/ and the ".." paths try to
    // reach.
    Write(base_ / "secret.txt", "outside");
    Write(root() / "index.html", "<!doctype html><title>console</title>");
    Write(root() / "app.js", "export const answer = 42;\n");
    Write(root() / "styles" / "main.css", "body{}");
    Write(root() / "help" / "index.html", "help");
    Write(root() / "empty" / "note.txt", "note");
    // The escape ends at P, which is no hex digit, so the file holds four bytes. The upper-case
    // extension checks that the content type is found regardless of case.
    Write(root() / "logo.PNG", "\x89PNG");
    Write(root() / "data.bin", "raw");
    Write(root() / ".env", "hidden");
    // This link's target stays inside the folder, so it is loaded as a file of its own name; the
    // two links below lead to base_ and are left out.
    fs::create_symlink(root() / "app.js", root() / "alias.js");
    fs::create_symlink(base_ / "secret.txt", root() / "leak.txt");
    fs::create_directory_symlink(base_, root() / "up");
  }
  // remove_all deletes symbolic links without following them, so `up`, which points back at base_,
  // causes no loop.
  ~StaticFolder() { fs::remove_all(base_); }
  // A copy would share base_, and the first of the two to be destroyed would delete the folder
  // under the other.
  StaticFolder(const StaticFolder&) = delete;
  StaticFolder& operator=(const StaticFolder&) = delete;

  [[nodiscard]] fs::path root() const { return base_ / "site"; }

 private:
  static inline int counter_ = 0;
  fs::path base_;
};

fw::Request Get(std::string path, std::string raw_path = {}, std::string method = "GET") {
  fw::Request request;
  request.method = std::move(method);
  // `path` is copied here before the next line moves from it; in the other order raw_path could
  // end up empty.
  request.raw_path = raw_path.empty() ? path : std::move(raw_path);
  request.path = std::move(path);
  return request;
}

TEST(StaticFilesTest, LoadsTheFolderButNoHiddenFilesOrLinksLeadingOut) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value()) << files.error().What();
  std::vector<std::string> names;
  for (const auto& [name, file] : (*files)->files()) names.push_back(name);
  // Names are relative to the folder and have no leading slash. The vectors are compared in order,
  // so files() has to iterate sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"alias.js", "app.js", "data.bin", "empty/note.txt",
                                             "help/index.html", "index.html", "logo.PNG",
                                             "styles/main.css"}));

  // A folder that does not exist is an error at load time, not an empty set of files.
  EXPECT_FALSE(StaticFiles::Load("/console", folder.root() / "missing").has_value());
  // A prefix must begin with a slash, must not end with one and must have no empty segment; the
  // bare root is refused as well.
  for (const char* prefix : {"", "/", "console", "/console/", "/a//b"}) {
    EXPECT_FALSE(StaticFiles::Load(prefix, folder.root()).has_value()) << prefix;
  }
}

TEST(StaticFilesTest, AnswersByPath) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value());
  struct Case {
    std::string path;
    std::string raw_path;  // as sent; empty: the same as `path`
    int status;
    std::string body;
    // Compared for status 200 only, so the 404 rows leave it empty.
    std::string content_type;
  };
  // "/console/help" gets no redirect to its index page, unlike the prefix itself. The length 20 in
  // the NUL row is 15 characters of "/console/app.js", the NUL and 4 of ".png"; without it the
  // string would end at the NUL and name a real file. The rows with a raw path show that an
  // encoded separator is refused even where the decoded path names a served file.
  const std::vector<Case> cases = {
      {"/console/", "", 200, "<!doctype html><title>console</title>", "text/html; charset=utf-8"},
      {"/console/index.html", "", 200, "<!doctype html><title>console</title>",
       "text/html; charset=utf-8"},
      {"/console/app.js", "", 200, "export const answer = 42;\n", "text/javascript; charset=utf-8"},
      {"/console/alias.js", "", 200, "export const answer = 42;\n",
       "text/javascript; charset=utf-8"},
      {"/console/styles/main.css", "", 200, "body{}", "text/css; charset=utf-8"},
      {"/console/help/", "", 200, "help", "text/html; charset=utf-8"},
      {"/console/logo.PNG", "", 200, "\x89PNG", "image/png"},
      {"/console/data.bin", "", 200, "raw", "application/octet-stream"},
      // No listing, nothing hidden, nothing outside.
      {"/console/empty/", "", 404, "Not Found", ""},
      {"/console/help", "", 404, "Not Found", ""},
      {"/console/missing.js", "", 404, "Not Found", ""},
      {"/console/.env", "", 404, "Not Found", ""},
      {"/console/leak.txt", "", 404, "Not Found", ""},
      {"/console/up/secret.txt", "", 404, "Not Found", ""},
      {"/console/../secret.txt", "", 404, "Not Found", ""},
      {"/console/styles/../app.js", "", 404, "Not Found", ""},
      {"/console/./app.js", "", 404, "Not Found", ""},
      {"/console//app.js", "", 404, "Not Found", ""},
      {"/console/styles\\main.css", "", 404, "Not Found", ""},
      {std::string("/console/app.js\0.png", 20), "/console/app.js%00.png", 404, "Not Found", ""},
      {"/console/styles/main.css", "/console/styles%2Fmain.css", 404, "Not Found", ""},
      {"/console/styles/main.css", "/console/styles%2fmain.css", 404, "Not Found", ""},
      {"/console/styles\\main.css", "/console/styles%5Cmain.css", 404, "Not Found", ""},
      {"/console/../secret.txt", "/console/%2e%2e/secret.txt", 404, "Not Found", ""},
  };
  for (const Case& c : cases) {
    // Several rows share a decoded path, so the raw one is the better label when there is one.
    SCOPED_TRACE(c.raw_path.empty() ? c.path : c.raw_path);
    fw::Response response;
    // True for the 404 rows too: a GET below the prefix is answered here and does not go on to the
    // routes.
    ASSERT_TRUE((*files)->Serve(Get(c.path, c.raw_path), response));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    if (c.status == 200) {
      EXPECT_EQ(response.content_type, c.content_type);
      // no-cache lets a browser keep the file but makes it ask again before each use, which is
      // what the ETag and the 304 are for.
      EXPECT_EQ(response.headers.Get("Cache-Control"), "no-cache");
      EXPECT_EQ(response.headers.Get("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST(StaticFilesTest, LeavesOtherRequestsToTheRoutes) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value());
  // "/consoles/app.js" begins with the same letters as the prefix, but the prefix has to end at a
  // segment border. POST, PUT and OPTIONS are declined even for a file that exists.
  for (const auto& request :
       {Get("/consoles/app.js"), Get("/category"), Get("/"), Get("/console/app.js", "", "POST"),
        Get("/console/", "", "PUT"), Get("/console/app.js", "", "OPTIONS")}) {
    SCOPED_TRACE(request.method + " " + request.path);
    fw::Response response;
    EXPECT_FALSE((*files)->Serve(request, response));
    // A declined request leaves the response as it was, so the routes start from an empty one.
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST(StaticFilesTest, ThePrefixAloneRedirectsToItsFolder) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value());
  // Without the trailing slash a browser would resolve a relative link such as "app.js" to
  // "/app.js" instead of "/console/app.js".
  fw::Request request = Get("/console");
  fw::Response plain;
  ASSERT_TRUE((*files)->Serve(request, plain));
  EXPECT_EQ(plain.status, 301);
  EXPECT_EQ(plain.headers.Get("Location"), "/console/");
  // The query string survives the redirect, set behind the new slash with a "?".
  request.raw_query = "lang=en-US";
  fw::Response with_query;
  ASSERT_TRUE((*files)->Serve(request, with_query));
  EXPECT_EQ(with_query.headers.Get("Location"), "/console/?lang=en-US");
}

TEST(StaticFilesTest, EtagsAreStrongAndAnsweredWith304) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value());
  fw::Response first;
  ASSERT_TRUE((*files)->Serve(Get("/console/app.js"), first));
  const std::string etag = first.headers.Get("ETag");
  // 32 characters and two quotes. The test stops here on another size, since front(), back() and
  // the substr(1, 32) below count on it.
  ASSERT_EQ(etag.size(), 34u) << etag;
  EXPECT_EQ(etag.front(), '"');
  EXPECT_EQ(etag.back(), '"');
  // The same bytes under another name carry the same tag; other bytes another one.
  fw::Response alias;
  ASSERT_TRUE((*files)->Serve(Get("/console/alias.js"), alias));
  EXPECT_EQ(alias.headers.Get("ETag"), etag);
  fw::Response css;
  ASSERT_TRUE((*files)->Serve(Get("/console/styles/main.css"), css));
  EXPECT_NE(css.headers.Get("ETag"), etag);

  struct Case {
    std::string if_none_match;
    int status;
  };
  // A weak "W/" mark is ignored, a list is searched for a match and "*" matches whatever is there.
  // The last row is the tag without its quotes, which does not count as a match, so the file is
  // sent in full.
  for (const Case& c : std::vector<Case>{{etag, 304},
                                         {"W/" + etag, 304},
                                         {"\"other\", " + etag, 304},
                                         {"*", 304},
                                         {"\"other\"", 200},
                                         {etag.substr(1, 32), 200}}) {
    SCOPED_TRACE(c.if_none_match);
    fw::Request request = Get("/console/app.js");
    request.headers.Add("If-None-Match", c.if_none_match);
    fw::Response response;
    ASSERT_TRUE((*files)->Serve(request, response));
    EXPECT_EQ(response.status, c.status);
    // The 304 repeats the tag, and the next check wants the body empty for a 304 and for no other
    // status.
    EXPECT_EQ(response.headers.Get("ETag"), etag);
    EXPECT_EQ(response.body.empty(), c.status == 304);
  }

  fw::Response head;
  ASSERT_TRUE((*files)->Serve(Get("/console/app.js", "", "HEAD"), head));
  EXPECT_EQ(head.status, 200);
  EXPECT_FALSE(head.body.empty());  // its length goes out, the bytes do not (the transport)
  EXPECT_EQ(head.headers.Get("ETag"), etag);
  EXPECT_EQ(head.content_type, "text/javascript; charset=utf-8");
}

// The path exactly as given (libcurl would otherwise resolve "..").
test_support::HttpResponse GetAsIs(int port, const std::string& path,
                                   const std::string& header = {}) {
  test_support::HttpResponse out;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps "/console/../secret.txt" from being shortened to "/secret.txt" before it leaves the
  // client.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // The plus sign turns the lambda into a plain function pointer; curl_easy_setopt is variadic and
  // would not convert it by itself. The callback may run several times for one body, hence append,
  // and returning less than size * n would abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* body) {
        static_cast<std::string*>(body)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* res) {
        const std::string line(data, size * n);
        const auto colon = line.find(':');
        // libcurl passes the status line and the closing blank line here as well; they have no
        // colon and are skipped. From "ETag: x\r\n" the name is "ETag" and the value, once
        // trimmed, "x".
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
          while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
          static_cast<test_support::HttpResponse*>(res)->headers.emplace_back(line.substr(0, colon),
                                                                              value);
        }
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
  // If the transfer fails, the status keeps its initial value, so a caller's comparison with 404
  // fails instead of passing by chance.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  }
  // libcurl does not copy the header list, so it can be freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

TEST(StaticFilesTest, ServedBesideTheRoutesOnTheWire) {
  StaticFolder folder;
  auto files = StaticFiles::Load("/console", folder.root());
  ASSERT_TRUE(files.has_value());
  fw::http::ServerOptions options;
  options.static_files.push_back(*files);
  // Declared before the server and so destroyed after it, because the routes use the fixture while
  // the server runs.
  Fixture fixture;
  test_support::TestServer server(BuildRouter(fixture), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();

  const auto page = client.Get("/console/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>console</title>");
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("Cache-Control"), "no-cache");
  const std::string etag = page.Header("ETag");
  EXPECT_EQ(etag.size(), 34u);

  const auto again = client.Get("/console/", {{"If-None-Match", etag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());

  const auto redirect = client.Get("/console");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("Location"), "/console/");

  // What the transport hands over as sent: encoded separators and ".." stay refused.
  for (const char* path : {"/console/styles%2Fmain.css", "/console/../secret.txt",
                           "/console/%2e%2e/secret.txt", "/console/up/secret.txt"}) {
    const auto refused = GetAsIs(server.port(), path);
    EXPECT_EQ(refused.status, 404) << path;
    EXPECT_EQ(refused.body, "Not Found") << path;
  }
  // The same helper does fetch an ordinary path, so the refusals above come from the paths and not
  // from the way they were sent.
  EXPECT_EQ(GetAsIs(server.port(), "/console/styles/main.css").body, "body{}");

  // HEAD: the header fields of the GET, its length included, and no body.
  RawConnection raw(server.port());
  ASSERT_TRUE(raw.Write("HEAD /console/styles/main.css HTTP/1.1\r\nHost: t\r\n\r\n"));
  // The connection may stay open after the answer, so Read comes back once 500 ms pass without a
  // byte.
  const std::string head = raw.Read(std::chrono::milliseconds(500));
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK");
  // 6 is the length of "body{}". The next check wants the blank line after the header fields to be
  // the very end of what was received.
  EXPECT_NE(head.find("Content-Length: 6\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;

  // The routes answer as before; a method the folder does not serve reaches the router.
  const auto routed = client.Post("/echo", {{"name", "x"}, {"channel", 1}});
  EXPECT_EQ(routed.status, 200);
  EXPECT_EQ(routed.json["code"], 0);
  const auto post = client.Post("/console/app.js", nlohmann::json::object());
  EXPECT_EQ(post.status, 404);
  EXPECT_EQ(post.body, "Not Found");
}

}  // namespace
}  // namespace frame_test
