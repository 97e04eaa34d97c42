/*
 * Stores objects in S3 or a compatible store, each with one signed HTTP PUT through libcurl.
 * Create validates the settings, and the constructor derives from them the base URL and signing
 * parameter that later requests reuse. Upload generates a key for a client's file while
 * UploadLocalFile takes the name it is given; both end in Put, which sends the bytes and answers
 * the object's URL. The client does not change after construction, and each Put has its own
 * handle, headers and reply buffer.
 */
#include "utility/oss/amazon_s3/amazon_s3.h"

#include "framework/io/wait.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace oss {
namespace {

constexpr std::size_t kRandomDigits = 6;
// An error answer of S3 is a short XML document; more is not read.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// Compares ranges directly instead of using std::isalnum, so the result does not depend on the
// locale and bytes of 0x80 and above never count as letters.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Two digits per byte, high half first: the bytes 0F A0 give "0fa0".
std::string Hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

// Lower-case hexadecimal digest of `data` (MD5 for key names, SHA-256 for the payload hash).
std::string HexDigest(const EVP_MD* md, std::string_view data) {
  // The buffer fits the longest digest OpenSSL has, and size receives the real length: 16 bytes
  // for MD5 (32 digits), 32 for SHA-256 (64 digits).
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, md, nullptr) != 1) return {};
  return Hex(digest.data(), size);
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t CollectReply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<std::string*>(user);
  const std::size_t bytes = size * count;
  // The inner min keeps the subtraction from wrapping below zero. With 65000 bytes held and 1000
  // arriving, 536 are kept, which fills the limit of 65536.
  reply->append(data, std::min(bytes, kMaxReplyBytes - std::min(kMaxReplyBytes, reply->size())));
  // Reports the whole piece as taken even when part was dropped, because libcurl treats a smaller
  // count as a write error and would abort the transfer.
  return bytes;
}

// The <Code> of an S3 error document ("SignatureDoesNotMatch", "NoSuchBucket", ...). The rest
// of the document is never shown: it may echo the access key id and the string signed.
std::string ErrorCode(std::string_view reply) {
  const auto open = reply.find("<Code>");
  if (open == std::string_view::npos) return {};
  // Skips the 6 characters of the opening tag.
  const auto start = open + 6;
  const auto close = reply.find("</Code>", start);
  // A reply cut off before the closing tag, or an overlong code, gives an empty string, and Put
  // then reports the HTTP status alone.
  if (close == std::string_view::npos || close - start > 64) return {};
  std::string code(reply.substr(start, close - start));
  if (!std::all_of(code.begin(), code.end(), IsAsciiAlnum)) return {};
  return code;
}

// The region becomes part of a host name and of the colon-separated signing parameter, where a
// stray ":" or "/" would change the meaning. An empty region passes, since all_of holds for no
// characters; the constructor then leaves the client unconfigured.
bool ValidRegion(std::string_view region) {
  return std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The bucket is joined into the URL without encoding, so "/", "%" and "?" must not occur in it.
// Empty passes here too.
bool ValidBucket(std::string_view bucket) {
  return std::all_of(bucket.begin(), bucket.end(),
                     [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_'; });
}

// scheme "://" host [":" port] [path], with no query, fragment, user part or blank.
bool ValidEndpoint(std::string_view endpoint) {
  std::string_view rest;
  if (endpoint.starts_with("http://")) {
    rest = endpoint.substr(7);
  } else if (endpoint.starts_with("https://")) {
    rest = endpoint.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  return std::none_of(rest.begin(), rest.end(), [](char c) {
    return c == '?' || c == '#' || c == '@' || c == ' ' || static_cast<unsigned char>(c) < 0x21 ||
           static_cast<unsigned char>(c) > 0x7E;
  });
}

}  // namespace

S3Settings S3SettingsFrom(const fw::config::Config& config) {
  S3Settings s;
  s.key = config.StringOr("oss.s3.key", "");
  s.secret = config.StringOr("oss.s3.secret", "");
  s.region = config.StringOr("oss.s3.region", "");
  s.bucket = config.StringOr("oss.s3.bucket", "");
  s.endpoint = config.StringOr("oss.s3.endpoint", "");
  // At least 1 ms, because libcurl does not read 0 as "at once": it means the built-in default for
  // connecting and, for the whole request below, no limit at all.
  s.connect_timeout_ms = static_cast<long>(
      std::max<std::int64_t>(1, config.IntOr("oss.s3.connectTimeoutMs", s.connect_timeout_ms)));
  s.timeout_ms =
      static_cast<long>(std::max<std::int64_t>(1, config.IntOr("oss.s3.timeoutMs", s.timeout_ms)));
  return s;
}

std::string EncodeKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    // "/" stays as it is so that folders remain path segments: "a b/é.png" becomes
    // "a%20b/%C3%A9.png".
    if (IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      // Through unsigned char, since a plain char may be negative for bytes of 0x80 and above and
      // would not format as two digits.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

// The comparison is exact, so a type with parameters or in other letter case gets no extension.
std::string TypeExtension(std::string_view content_type) {
  if (content_type == "image/jpeg") return ".jpg";
  if (content_type == "image/png") return ".png";
  if (content_type == "image/gif") return ".gif";
  if (content_type == "image/webp") return ".webp";
  return {};
}

// The client's file name reaches the key only through the hash, so none of its characters appear
// there. The date-time changes once a second; the random digits tell apart files of the same name
// uploaded within the same second.
std::string ObjectKey(std::string_view folder, std::string_view filename, std::string_view datetime,
                      std::string_view digits, std::string_view content_type) {
  std::string seed;
  seed.reserve(filename.size() + datetime.size() + digits.size());
  seed.append(filename).append(datetime).append(digits);
  return std::string(folder) + "/" + HexDigest(EVP_md5(), seed) + TypeExtension(content_type);
}

std::string LocalDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text.data(), n);
}

fw::Result<std::string> RandomDigits(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return fw::Fail(fw::Error::Internal("object storage: the secure random source failed"));
  }
  // The cast keeps the remainder in 0 to 9; a negative char would give a character below '0'. A
  // byte of 203 becomes '3'.
  for (char& c : bytes) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
  return bytes;
}

fw::Result<std::shared_ptr<const AmazonS3Client>> AmazonS3Client::Create(S3Settings settings) {
  // All checks run before curl_global_init, so an error return leaves no count on libcurl's global
  // state behind.
  if (!settings.endpoint.empty() && !ValidEndpoint(settings.endpoint)) {
    return fw::Fail(fw::Error::Internal(
        "configuration key oss.s3.endpoint is not an http:// or https:// address"));
  }
  if (!ValidRegion(settings.region)) {
    return fw::Fail(fw::Error::Internal(
        "configuration key oss.s3.region may hold only lower-case letters, digits and '-'"));
  }
  if (!ValidBucket(settings.bucket)) {
    return fw::Fail(fw::Error::Internal(
        "configuration key oss.s3.bucket may hold only letters, digits, '.', '-' and '_'"));
  }
  // libcurl's global state is reference-counted; the client holds one count for its life.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fw::Fail(fw::Error::Internal("object storage: libcurl cannot be initialised"));
  }
  return std::shared_ptr<const AmazonS3Client>(new AmazonS3Client(std::move(settings)));
}

AmazonS3Client::AmazonS3Client(S3Settings settings) : settings_(std::move(settings)) {
  // Missing values are only noted here. Put tests the flag before it builds a request.
  configured_ = !settings_.key.empty() && !settings_.secret.empty() && !settings_.region.empty() &&
                !settings_.bucket.empty();
  sigv4_ = "aws:amz:" + settings_.region + ":s3";
  if (!settings_.endpoint.empty()) {
    // Trailing slashes are cut so that the joined path has no empty segment: an endpoint ending in
    // "/store//" with the bucket "media" gives a base ending in "/store/media/".
    std::string_view endpoint = settings_.endpoint;
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    base_url_ = std::string(endpoint) + "/" + settings_.bucket + "/";
  } else {
    // The regions of China, such as cn-north-1, are served under a domain of their own.
    const std::string domain =
        settings_.region.starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
    // A bucket name with dots does not match the wildcard certificate of the virtual host.
    base_url_ =
        settings_.bucket.find('.') == std::string::npos
            ? "https://" + settings_.bucket + ".s3." + settings_.region + "." + domain + "/"
            : "https://s3." + settings_.region + "." + domain + "/" + settings_.bucket + "/";
  }
}

AmazonS3Client::~AmazonS3Client() {
  curl_global_cleanup();
}

// Each form of the base URL ends in "/", so the encoded key can follow directly. Put requests this
// same URL and returns it.
std::string AmazonS3Client::ObjectUrl(std::string_view key) const {
  return base_url_ + EncodeKey(key);
}

fw::Result<std::string> AmazonS3Client::Upload(const fw::UploadFile& file, std::string_view folder,
                                               std::string_view content_type) const {
  // Reading an empty upload yields nothing to store.
  if (file.data.empty()) {
    return fw::Fail(fw::Error::Internal("object storage: the uploaded file is empty"));
  }
  // Drawn before anything is sent; if the random source fails, nothing is stored.
  auto digits = RandomDigits(kRandomDigits);
  if (!digits) return fw::Fail(digits.error());
  const std::string key =
      ObjectKey(folder, file.filename, LocalDateTimeText(), *digits, content_type);
  return Put(key, file.data, content_type);
}

// Reads the whole file into memory and uses the name as the key unchanged, so a second upload
// under one name addresses the same object. An empty file is not refused, unlike in Upload.
fw::Result<std::string> AmazonS3Client::UploadLocalFile(const std::string& path,
                                                        const std::string& name) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fw::Fail(fw::Error::Internal("object storage: cannot open " + path));
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fw::Fail(fw::Error::Internal("object storage: cannot read " + path));
  auto url = Put(name, data, "application/octet-stream");
  if (!url) spdlog::debug("upload of {} failed: {}", name, url.error().What());
  return url;
}

fw::Result<std::string> AmazonS3Client::Put(std::string_view key, std::string_view body,
                                            std::string_view content_type) const {
  if (!configured_) {
    return fw::Fail(fw::Error::Internal("object storage is not configured (oss.s3.*)"));
  }
  const std::string url = ObjectUrl(key);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fw::Fail(fw::Error::Internal("object storage: cannot start a transfer"));
  CURL* c = curl.get();

  // The payload hash is signed with the request; libcurl signs but does not compute it.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  const auto add = [&](const std::string& line) {
    // Ownership is released before the append because curl_slist_append returns the same head for
    // a list that already has entries. Resetting to that pointer while still owning it would free
    // the list in use.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  // Set explicitly, since libcurl would otherwise label a body given through POSTFIELDS as form
  // data.
  add("Content-Type: " + std::string(content_type));
  add("x-amz-content-sha256: " + HexDigest(EVP_sha256(), body));

  std::string reply;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
  // The POSTFIELDS option below makes this a POST; here only the method name is replaced, and the
  // body is still sent the same way.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
  // libcurl keeps this pointer without copying, so the caller's bytes must stay in place until the
  // transfer has ended. Both callers hold them for the whole call.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  // The explicit size lets the body contain zero bytes; without it libcurl would measure the data
  // as a C string.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4_.c_str());
  // With SigV4 signing on, libcurl takes the user name as the access key id and the password as
  // the secret key.
  curl_easy_setopt(c, CURLOPT_USERNAME, settings_.key.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.secret.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());

  // libcurl's easy transfer blocks its thread for up to the timeout: off the event loop.
  const CURLcode done = fw::io::RunBlocking([c] { return curl_easy_perform(c); });
  if (done != CURLE_OK) {
    // The buffer holds libcurl's detailed message if it wrote one; otherwise the general text for
    // the code is used.
    const std::string detail = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(done);
    return fw::Fail(
        fw::Error::Internal("object storage: PUT of " + std::string(key) + " failed: " + detail));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error still counts as a completed transfer for libcurl, so the status needs its own
  // test. Redirects are not followed and so fail here as well. A 403 with the code AccessDenied
  // ends the message with "HTTP 403 AccessDenied".
  if (status < 200 || status > 299) {
    const std::string code = ErrorCode(reply);
    return fw::Fail(fw::Error::Internal(fmt::format("object storage: PUT of {} answered HTTP {}{}",
                                                    key, status, code.empty() ? "" : " " + code)));
  }
  return url;
}

}  // namespace oss
