// Cover uploads through the server into the test stack's S3 stand-in, which checks SigV4
// signatures: the image checks as clients meet them, the objects that arrive, and stores that
// refuse or never answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"
#include "utility/oss/amazon_s3/amazon_s3.h"

namespace api_test {
namespace {

using namespace std::string_literals;
using test_support::FormPart;
using test_support::HttpResponse;

// The largest size accepted: a cover of exactly this many bytes passes and one byte more is
// refused.
constexpr std::size_t kMiB = 1048576;

// A PNG signature followed by filler up to `size` bytes.
std::string Png(std::size_t size = 64) {
  std::string bytes = "\x89PNG\r\n\x1A\n"s;
  // The first resize only pads and never cuts into the signature; the second one cuts when `size`
  // is below the 8 signature bytes. Png(64) is the signature and 56 times 'p', Png(4) just the
  // first four signature bytes.
  bytes.resize(std::max(size, bytes.size()), 'p');
  bytes.resize(size);
  return bytes;
}
const std::string kJpeg = "\xFF\xD8\xFF\xE0"s + std::string(60, 'j');
const std::string kBmp = "BM"s + std::string(62, 'b');
// The `s` suffix is needed here: the literal starts with a zero byte, so as a plain C string it
// would count as empty.
const std::string kIco = "\x00\x00\x01\x00"s + std::string(60, 'i');

// A file part. libcurl sends no Content-Type for a part whose name has an extension it does
// not know (".bin") when none is given.
FormPart FilePart(std::string data, std::string content_type, std::string name = "cover.bin") {
  return FormPart{.name = "file",
                  .value = std::move(data),
                  .filename = std::move(name),
                  .content_type = std::move(content_type)};
}

// A reader with an approved author row, signed in as author.
std::string AuthorToken(const std::string& email) {
  // The fixture calls this with the same email for each of its tests, so an author row from an
  // earlier test is looked for first and MakeAuthor runs only when there is none.
  const std::int64_t id = RegisterReader(email);
  auto found = State().database->Execute(
      "SELECT id FROM authors WHERE user_id = ? AND deleted_at IS NULL", {id});
  if (found && found->rows.empty()) MakeAuthor(id, 1);
  return Login("/author/login", {{"email", email}, {"password", kPassword}});
}

// The object's path on the stand-in, when `url` is a URL of the test bucket.
std::string StandInPath(const std::string& url) {
  const std::string base = TestS3Endpoint() + "/" + Env("S3_BUCKET", "books") + "/";
  // Only the endpoint is cut off, so the bucket stays in the path: "<endpoint>/books/book/x.png"
  // gives "/books/book/x.png". A URL outside the bucket gives an empty string, which the tests
  // treat as a failure.
  return url.starts_with(base) ? url.substr(TestS3Endpoint().size()) : std::string();
}

test_support::HttpClient StandIn() {
  const std::string endpoint = TestS3Endpoint();
  // The port is what follows the last colon, because the first one belongs to "http:". The
  // endpoint must therefore name its port.
  return test_support::HttpClient(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
}

// Posts covers to the shared test server. The overload with one part sends it as the author; the
// other takes the token as well, for tests about who may upload or about the parts themselves.
class UploadTest : public ::testing::Test {
 protected:
  HttpResponse Cover(const std::vector<FormPart>& parts, const std::string& token) const {
    return Client().Multipart("POST", "/book/coverImage", parts, Bearer(token));
  }
  HttpResponse Cover(const FormPart& part) const { return Cover({part}, author_); }

  std::string author_ = AuthorToken("cover-author@example.com");
};

TEST_F(UploadTest, BookCoverChecksInOrder) {
  struct Case {
    const char* what;
    FormPart part;
    int code;
    std::string message;  // en-US catalogue text; empty for an accepted upload
  };
  // One byte over the limit and not an image either, so it breaks several rules at once and the
  // message shows which check came first.
  const std::string big(kMiB + 1, 'x');
  // All refusals share code 2, so the message is what tells the checks apart. For the rows that
  // are too big, "Only image files are allowed" shows that the type was judged before the size.
  const std::vector<Case> cases = {
      {"png of exactly 1 MiB", FilePart(Png(kMiB), "image/png", "cover.png"), 0, ""},
      {"png one byte more", FilePart(Png(kMiB + 1), "image/png", "cover.png"), 2,
       "Image size cannot exceed 1MB"},
      {"image/jpg", FilePart(kJpeg, "image/jpg", "cover.jpg"), 2,
       "Only jpg, png, gif, webp formats are supported"},
      {"text/plain", FilePart(Png(), "text/plain"), 2, "Only image files are allowed"},
      {"a/b", FilePart(Png(), "a/b"), 2, "Only image files are allowed"},
      {"svg", FilePart("<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", "c.svg"), 2,
       "Only jpg, png, gif, webp formats are supported"},
      {"a parameter on the type", FilePart(Png(), "image/png; x=y"), 2,
       "Only jpg, png, gif, webp formats are supported"},
      // Type before format before size.
      {"text/plain and too big", FilePart(big, "text/plain"), 2, "Only image files are allowed"},
      {"svg and too big", FilePart(big, "image/svg+xml"), 2,
       "Only jpg, png, gif, webp formats are supported"},
      // Without a Content-Type the first bytes decide.
      {"sniffed png", FilePart(Png(), ""), 0, ""},
      {"sniffed jpeg", FilePart(kJpeg, ""), 0, ""},
      {"sniffed bmp", FilePart(kBmp, ""), 2, "Only jpg, png, gif, webp formats are supported"},
      {"sniffed ico", FilePart(kIco, ""), 2, "Only jpg, png, gif, webp formats are supported"},
      {"sniffed text", FilePart("plain words", ""), 2, "Only image files are allowed"},
      {"zero bytes, no type", FilePart("", ""), 2, "Failed to read image file"},
      {"zero bytes, image/png", FilePart("", "image/png"), 2, "Failed to read image file"},
      // The bytes must be of the declared type: pages and scripts sent as images are refused.
      {"svg with a script as image/png",
       FilePart("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>",
                "image/png", "c.png"),
       2, "Only image files are allowed"},
      {"html page as image/gif",
       FilePart("<!DOCTYPE html><html><script>alert(1)</script></html>", "image/gif", "c.gif"), 2,
       "Only image files are allowed"},
      {"html page as image/webp", FilePart("<html><body>hi</body></html>", "image/webp", "c.webp"),
       2, "Only image files are allowed"},
      {"png as image/gif", FilePart(Png(), "image/gif", "c.gif"), 2,
       "Only image files are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = Cover(c.part);
    // A refused upload still answers HTTP 200, with the outcome in the JSON code. Any other status
    // means that the request itself failed, so the test stops.
    ASSERT_EQ(res.status, 200) << res.error;
    EXPECT_EQ(res.json["code"], c.code) << res.body;
    if (c.code == 0) {
      EXPECT_FALSE(StandInPath(res.json["data"]["imageUrl"].get<std::string>()).empty())
          << res.body;
    } else {
      EXPECT_EQ(res.json["message"], c.message) << res.body;
      EXPECT_TRUE(res.json["data"].is_null());
    }
  }
}

TEST_F(UploadTest, FileFieldIsRequired) {
  // No part named `file`: the declared rule refuses it before the handler (code 51).
  auto other =
      Cover({FormPart{.name = "image", .value = Png(), .filename = "c.png", .content_type = {}}},
            author_);
  EXPECT_EQ(other.json["code"], 51) << other.body;
  // The name is right this time, but a part without a filename is an ordinary form field and does
  // not count as a file.
  auto text =
      Cover({FormPart{.name = "file", .value = "not a file", .filename = {}, .content_type = {}}},
            author_);
  EXPECT_EQ(text.json["code"], 51) << text.body;
}

TEST_F(UploadTest, AuthorsAndAdministratorsOnly) {
  // The image is valid in every call, so only the caller decides the outcome.
  const auto part = FilePart(Png(), "image/png", "cover.png");
  EXPECT_EQ(Client().Multipart("POST", "/book/coverImage", {part}).json["code"], 7);
  EXPECT_EQ(Cover({part}, ReaderToken("cover-reader@example.com")).json["code"], 7);
  EXPECT_EQ(Cover({part}, AdminToken()).json["code"], 0);
  EXPECT_EQ(Cover({part}, author_).json["code"], 0);
  // The recommendation-cover route has no policy row: refused to administrators too.
  auto closed = Client().Multipart("POST", "/recommend/upload-cover", {part}, Bearer(AdminToken()));
  EXPECT_EQ(closed.json["code"], 7) << closed.body;
}

TEST_F(UploadTest, ObjectArrivesUnderAGeneratedKeyWithItsImageType) {
  const std::string bytes = Png(5000);
  // Sent without a Content-Type: the object carries the sniffed type, not one guessed from the
  // name by the store.
  auto res = Cover(FilePart(bytes, "", "My Cover.dat"));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  const std::string url = res.json["data"]["imageUrl"];
  // The path starts with the bucket, so the pattern below reads as bucket, folder `book`, then 32
  // hex digits and the extension.
  const std::string path = StandInPath(url);
  ASSERT_FALSE(path.empty()) << url;
  // The key's extension follows the stored type, not the name.
  EXPECT_TRUE(std::regex_match(path, std::regex("/books/book/[0-9a-f]{32}\\.png"))) << path;

  // Reading the object back from the store shows that the bytes arrived unchanged and with the
  // right type, which the upload's answer alone cannot show.
  auto stored = StandIn().Get(path);
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.body, bytes);
  EXPECT_EQ(stored.Header("Content-Type"), "image/png");

  // A name that ends like a page still gives an image key, served as an image.
  for (const char* name : {"x.png%00.html", "cover.html", "x.p g?"}) {
    SCOPED_TRACE(name);
    auto odd = Cover(FilePart(Png(), "image/png", name));
    ASSERT_EQ(odd.json["code"], 0) << odd.body;
    const std::string odd_path = StandInPath(odd.json["data"]["imageUrl"]);
    EXPECT_TRUE(std::regex_match(odd_path, std::regex("/books/book/[0-9a-f]{32}\\.png")))
        << odd.body;
    EXPECT_EQ(StandIn().Get(odd_path).Header("Content-Type"), "image/png");
  }
}

TEST_F(UploadTest, SameNameInOneSecondGetsDifferentKeys) {
  // Back to back, most of these share their second; the keys still differ through their random
  // digits (up to chance: one in a million per pair).
  std::set<std::string> urls;
  // The set drops duplicates, so four uploads leave four entries only when every URL differs.
  for (int i = 0; i < 4; ++i) {
    auto res = Cover(FilePart(Png(), "image/png", "same.png"));
    ASSERT_EQ(res.json["code"], 0) << res.body;
    urls.insert(res.json["data"]["imageUrl"].get<std::string>());
  }
  EXPECT_EQ(urls.size(), 4u);
  for (const auto& url : urls) EXPECT_EQ(StandIn().Get(StandInPath(url)).status, 200) << url;
}

// A second server whose only difference is its object-storage section.
class OtherStoreTest : public UploadTest {
 protected:
  std::unique_ptr<cmd::App> Start(const std::string& oss) const {
    // The second server shares the database and the limits of the first, so the author's token,
    // obtained from the first server, works here too and a failed upload can be put down to the
    // store.
    auto app = cmd::App::Build(TestConfig(State().db, TestLimits(), oss));
    EXPECT_TRUE(app.has_value()) << app.error().What();
    // The failure is already recorded here, and the null pointer lets the calling test stop at its
    // ASSERT_TRUE.
    if (!app) return nullptr;
    auto started = (*app)->Start();
    EXPECT_TRUE(started.has_value()) << started.error().What();
    return std::move(*app);
  }
  HttpResponse CoverOn(const cmd::App& app) const {
    // Goes to the port of the given server, not to the shared one that Client() talks to.
    return test_support::HttpClient(app.port())
        .Multipart("POST", "/book/coverImage", {FilePart(Png(), "image/png", "c.png")},
                   Bearer(author_));
  }
};

TEST_F(OtherStoreTest, WrongSecretFailsTheUpload) {
  auto app = Start(TestOss(TestS3Endpoint(), "not-the-secret"));
  ASSERT_TRUE(app);
  auto res = CoverOn(*app);
  EXPECT_EQ(res.json["code"], -1) << res.body;
  EXPECT_EQ(res.json["message"], "Internal server error");
  // The client gets only the general message: neither the secret nor the store's default key may
  // show up in the body.
  EXPECT_EQ(res.body.find("not-the-secret"), std::string::npos);
  EXPECT_EQ(res.body.find("S3RVER"), std::string::npos);
}

TEST_F(OtherStoreTest, MissingSettingsLetStartUpGoOnAndUploadsFail) {
  // Key, secret and endpoint are left out. Building and starting must still succeed, and the gap
  // shows only when a cover is uploaded.
  auto app = Start("oss:\n  s3:\n    region: \"us-east-1\"\n    bucket: \"books\"\n");
  ASSERT_TRUE(app);
  auto res = CoverOn(*app);
  EXPECT_EQ(res.json["code"], -1) << res.body;
  EXPECT_EQ(res.json["message"], "Internal server error");
}

// The client itself against the stand-in: a key as given (percent-encoded for the URL and the
// signature), and a refusal whose error names neither credential.
TEST(AmazonS3StandInTest, KeysAsGivenAndRefusalsWithoutCredentials) {
  oss::S3Settings settings{.key = Env("S3_KEY", "S3RVER"),
                           .secret = Env("S3_SECRET", "S3RVER"),
                           .region = "us-east-1",
                           .bucket = Env("S3_BUCKET", "books"),
                           .endpoint = TestS3Endpoint()};
  auto client = oss::AmazonS3Client::Create(settings);
  ASSERT_TRUE(client.has_value()) << client.error().What();

  const std::string path = ::testing::TempDir() + "/upload-local-file.bin";
  const std::string bytes = Png(300);
  {
    // The inner block closes the stream, which flushes it, before the file is read for the upload.
    // Binary mode keeps the line breaks in the PNG signature as they are.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // Slashes stay as separators and the rest is encoded byte by byte: the blank becomes %20, '+'
  // %2B, '&' %26, '=' %3D, and '封' its three UTF-8 bytes %E5%B0%81.
  auto url = (*client)->UploadLocalFile(path, "local/a b+c&d=封.png");
  ASSERT_TRUE(url.has_value()) << url.error().What();
  EXPECT_TRUE(url->ends_with("/local/a%20b%2Bc%26d%3D%E5%B0%81.png")) << *url;
  // Fetching by the returned URL shows that it leads to the object just stored.
  auto stored = StandIn().Get(StandInPath(*url));
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.body, bytes);

  // A local file that does not exist comes back as an error value.
  EXPECT_FALSE((*client)->UploadLocalFile(path + ".missing", "local/x").has_value());

  // Only the secret changes. Create still succeeds, so wrong credentials come to light no earlier
  // than the first upload.
  settings.secret = "a-wrong-secret";
  auto wrong = oss::AmazonS3Client::Create(settings);
  ASSERT_TRUE(wrong.has_value());
  auto refused = (*wrong)->Upload(
      fw::UploadFile{
          .field = "file", .filename = "c.png", .content_type = "image/png", .data = bytes},
      "book", "image/png");
  ASSERT_FALSE(refused.has_value());
  const std::string what = refused.error().What();
  // The error has to carry the HTTP status and the store's own error code, so the cause can be
  // found from its text, yet neither the secret nor the key.
  EXPECT_NE(what.find("403"), std::string::npos) << what;
  EXPECT_NE(what.find("SignatureDoesNotMatch"), std::string::npos) << what;
  EXPECT_EQ(what.find(settings.secret), std::string::npos) << what;
  EXPECT_EQ(what.find(settings.key), std::string::npos) << what;
}

// A socket that accepts connections (the kernel completes them) and never answers.
class SilentStore {
 public:
  // The order matters: the address is bound before listening, and the port can be asked for only
  // once the kernel has assigned it.
  SilentStore() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is still 0 from its initialisation, so the kernel picks a free one and no
    // fixed port can collide.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // From here on the kernel completes handshakes by itself, up to the backlog, without any
    // accept(). A client therefore connects at once and then waits for an answer.
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The kernel reports the port in network byte order.
    port_ = ntohs(addr.sin_port);
  }
  ~SilentStore() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  SilentStore(const SilentStore&) = delete;
  SilentStore& operator=(const SilentStore&) = delete;
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(OtherStoreTest, StoreThatNeverAnswersFailsWithinTheTimeout) {
  // Declared before the server, so it is destroyed after it and keeps listening throughout the
  // upload.
  SilentStore silent;
  auto app =
      Start(TestOss("http://127.0.0.1:" + std::to_string(silent.port()), Env("S3_SECRET", "S3RVER"),
                    "    connectTimeoutMs: 500\n    timeoutMs: 1500\n"));
  ASSERT_TRUE(app);
  // The clock starts once the server is up, so its start-up does not count.
  const auto start = std::chrono::steady_clock::now();
  auto res = CoverOn(*app);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(res.status, 200) << res.error;
  EXPECT_EQ(res.json["code"], -1) << res.body;
  // The connection succeeds, so the 1500 ms limit applies and not the 500 ms one for connecting.
  // The lower bound allows 100 ms of tolerance and shows that the store was really waited for.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  // The upper bound leaves room for a slow machine, but not for four timeouts in a row, which
  // would take 6 s.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The recommendation cover, with the route opened by a stored policy row (read at start-up).
TEST_F(OtherStoreTest, RecommendationCoverAnswersParamsAndItsOwnStorageFailure) {
  // The row must be in place before both servers below are built. It is deleted right after they
  // start and before any ASSERT can end the test, so it does not reach later tests; the two
  // running servers keep what they have read.
  Exec(
      "INSERT INTO policy_rule (p_type, v0, v1, v2, v3) VALUES ('p', 'admin', "
      "'/recommend/upload-cover', 'POST', '上传推荐封面图')");
  auto app = Start(TestOss());
  auto wrong = Start(TestOss(TestS3Endpoint(), "not-the-secret"));
  Exec("DELETE FROM policy_rule WHERE v1 = '/recommend/upload-cover'");
  ASSERT_TRUE(app && wrong);
  const auto admin = Bearer(AdminToken());
  // Takes the server as a parameter, so the same request can go to the working store and to the
  // one with the wrong secret.
  auto upload = [&](const cmd::App& on, const FormPart& part) {
    return test_support::HttpClient(on.port()).Multipart("POST", "/recommend/upload-cover", {part},
                                                         admin);
  };
  struct Case {
    const char* what;
    FormPart part;
    int code;
    std::string message;
  };
  // This route differs from the book cover: refusals of the image carry code 4, not 2, and a part
  // without a type is refused instead of sniffed, even with PNG bytes. Zero bytes are answered
  // like a failed upload, with code 2.
  const std::vector<Case> cases = {
      {"sniffable png without a type", FilePart(Png(), ""), 4, "Only image files are allowed"},
      {"a/b", FilePart(Png(), "a/b"), 4, "Only image files are allowed"},
      {"text/plain", FilePart(Png(), "text/plain"), 4, "Only image files are allowed"},
      {"image/jpg", FilePart(kJpeg, "image/jpg"), 4,
       "Only jpg, png, gif, webp formats are supported"},
      {"too big", FilePart(Png(kMiB + 1), "image/png"), 4, "Image size cannot exceed 1MB"},
      {"zero bytes", FilePart("", "image/png"), 2, "Image upload failed"},
      {"html page as image/png", FilePart("<html><script>alert(1)</script></html>", "image/png"), 4,
       "Only image files are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = upload(*app, c.part);
    EXPECT_EQ(res.json["code"], c.code) << res.body;
    EXPECT_EQ(res.json["message"], c.message) << res.body;
  }
  auto missing =
      test_support::HttpClient(app->port())
          .Multipart("POST", "/recommend/upload-cover",
                     {FormPart{.name = "other", .value = "x", .filename = {}, .content_type = {}}},
                     admin);
  // A missing `file` part is answered by this route's own code and message, where the book cover
  // gives the general code 51.
  EXPECT_EQ(missing.json["code"], 4) << missing.body;
  EXPECT_EQ(missing.json["message"], "Image file is required");

  auto stored = upload(*app, FilePart(Png(), "image/png", "slot.png"));
  ASSERT_EQ(stored.json["code"], 0) << stored.body;
  // The address is in `url` here, not in `imageUrl`, and the object goes to the folder
  // `recommend`.
  const std::string path = StandInPath(stored.json["data"]["url"]);
  EXPECT_TRUE(std::regex_match(path, std::regex("/books/recommend/[0-9a-f]{32}\\.png"))) << path;
  EXPECT_EQ(StandIn().Get(path).status, 200);

  // A store that refuses gives this route's own code and message, where the book cover answers -1
  // and "Internal server error".
  auto refused = upload(*wrong, FilePart(Png(), "image/png", "slot.png"));
  EXPECT_EQ(refused.json["code"], 2) << refused.body;
  EXPECT_EQ(refused.json["message"], "Image upload failed");
}

}  // namespace
}  // namespace api_test
