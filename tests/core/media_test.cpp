// Image checks, image sniffing and object naming, without a store: the rules an upload passes
// before anything is sent, and the settings the S3 client refuses.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "internal/logic/upload/image_checks.h"
#include "utility/ecode/ecode.h"
#include "utility/mime/image_sniff.h"
#include "utility/oss/amazon_s3/amazon_s3.h"

namespace {

using namespace std::string_literals;
using logic::upload::Checks;

// Signature bytes plus 24 bytes of filler, 32 bytes in all: nothing here could be decoded as a
// picture. The tests below accept such data, so they pin a judgement by leading bytes and not by a
// full decode.
const std::string kPng = "\x89PNG\r\n\x1A\n"s + std::string(24, 'p');
const std::string kJpeg = "\xFF\xD8\xFF\xE0"s + std::string(24, 'j');
const std::string kGif = "GIF89a"s + std::string(24, 'g');
// Holds zero bytes in the middle, which only the `s` suffix keeps: built from a plain literal, the
// string would end after the sixth byte and lose the WEBP part.
const std::string kWebp = "RIFF\x24\x01\x00\x00WEBPVP8 "s + std::string(24, 'w');
const std::string kBmp = "BM"s + std::string(24, 'b');
// Begins with a zero byte, so without the `s` suffix only the filler would be left. It differs
// from kCur in the third byte alone, and both are expected to give the same type.
const std::string kIco = "\x00\x00\x01\x00"s + std::string(24, 'i');
const std::string kCur = "\x00\x00\x02\x00"s + std::string(24, 'c');

// SniffImageType answers with a type for any input: bytes that match no pattern, the empty string
// included, give application/octet-stream and not an empty text. The last row matters because the
// icon signatures start with two zero bytes: zeros alone must not pass for an icon.
TEST(ImageSniffTest, ImagePatternTable) {
  struct Case {
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases = {
      {kPng, "image/png"},
      {kJpeg, "image/jpeg"},
      {kGif, "image/gif"},
      {"GIF87a"s + "rest", "image/gif"},
      {kWebp, "image/webp"},
      // The four bytes after RIFF are masked out: any size matches.
      {"RIFF\xFF\xFF\xFF\xFFWEBPVP"s, "image/webp"},
      {kBmp, "image/bmp"},
      {kIco, "image/x-icon"},
      {kCur, "image/x-icon"},
      // Near misses: a RIFF that is no WebP, a GIF of another version, a PNG signature cut short,
      // an image signature that does not start at the first byte.
      {"RIFF\x24\x01\x00\x00WAVEfmt "s, "application/octet-stream"},
      {"GIF88a"s, "application/octet-stream"},
      {"\x89PNG\r\n\x1A"s, "application/octet-stream"},
      {" \x89PNG\r\n\x1A\n"s, "application/octet-stream"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "application/octet-stream"},
      {"", "application/octet-stream"},
      {std::string(512, '\0'), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes unprintable bytes, so a failing signature can be read in the test
    // output.
    EXPECT_EQ(mime::SniffImageType(c.bytes), c.type) << testing::PrintToString(c.bytes);
  }
}

// Builds an upload part as the checks receive it. An empty content_type stands for a part sent
// without a Content-Type. The default name ends in .png even for other types, which does no harm
// since the checks go by type and bytes.
fw::UploadFile File(std::string content_type, std::string data, std::string name = "cover.png") {
  return fw::UploadFile{.field = "file",
                        .filename = std::move(name),
                        .content_type = std::move(content_type),
                        .data = std::move(data)};
}

// Each check in order: a file that fails two checks is refused by the earlier one.
TEST(ImageChecksTest, ChecksRunInOrderWithTheFailureFormOfEachCaller) {
  // One row drives both callers, with a separate expected result for each. An empty `file` means
  // that no part was sent, which is not the same as a part of zero bytes. `accepted_type` is
  // compared only where a caller accepts, so refused rows leave it out.
  struct Case {
    const char* what;
    std::optional<fw::UploadFile> file;
    std::string book;            // sub-key for the book cover ("" = accepted)
    std::string recommendation;  // sub-key for the recommendation cover ("" = accepted)
    std::string accepted_type = {};
  };
  // Filler of exactly the limit, cut to place a file on either side of it. kPng has 32 bytes:
  // dropping 32 of the filler gives kMaxImageBytes in total, which is accepted, and dropping 31
  // gives one byte more, which is refused. The limit itself is therefore allowed.
  const std::string mib(logic::upload::kMaxImageBytes, 'x');
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "image_file_required", "image_file_required"},
      {"png, exactly 1 MiB", File("image/png", kPng + mib.substr(kPng.size())), "", "",
       "image/png"},
      {"png, one byte more", File("image/png", kPng + mib.substr(kPng.size() - 1)),
       "image_size_exceeded", "image_size_exceeded"},
      {"image/jpg", File("image/jpg", kJpeg), "image_format_invalid", "image_format_invalid"},
      {"text/plain", File("text/plain", kPng), "image_type_invalid", "image_type_invalid"},
      {"a/b", File("a/b", kPng), "image_type_invalid", "image_type_invalid"},
      {"svg", File("image/svg+xml", "<svg/>"), "image_format_invalid", "image_format_invalid"},
      {"parameter", File("image/png; x=y", kPng), "image_format_invalid", "image_format_invalid"},
      {"upper case", File("image/PNG", kPng), "image_format_invalid", "image_format_invalid"},
      {"webp", File("image/webp", kWebp), "", "", "image/webp"},
      {"gif", File("image/gif", kGif), "", "", "image/gif"},
      {"jpeg", File("image/jpeg", kJpeg), "", "", "image/jpeg"},
      // The type is judged before the size, the format before the size.
      {"text/plain and too big", File("text/plain", mib + "x"), "image_type_invalid",
       "image_type_invalid"},
      {"svg and too big", File("image/svg+xml", mib + "x"), "image_format_invalid",
       "image_format_invalid"},
      // No Content-Type: the book cover sniffs, the recommendation cover refuses.
      {"sniffed png", File("", kPng, "cover.bin"), "", "image_type_invalid", "image/png"},
      {"sniffed jpeg", File("", kJpeg), "", "image_type_invalid", "image/jpeg"},
      {"sniffed bmp", File("", kBmp), "image_format_invalid", "image_type_invalid"},
      {"sniffed ico", File("", kIco), "image_format_invalid", "image_type_invalid"},
      {"sniffed text", File("", "just some text"), "image_type_invalid", "image_type_invalid"},
      {"sniffed png too big", File("", kPng + mib), "image_size_exceeded", "image_type_invalid"},
      {"zero bytes, no type", File("", ""), "image_read_failed", "image_type_invalid"},
      // A declared type must be the type of the bytes, whatever the file is called.
      {"svg with a script sent as image/png",
       File("image/png", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>"),
       "image_type_invalid", "image_type_invalid"},
      {"html page sent as image/gif", File("image/gif", "<!DOCTYPE html><html></html>"),
       "image_type_invalid", "image_type_invalid"},
      {"html page sent as image/webp", File("image/webp", "<html><script>x()</script>"),
       "image_type_invalid", "image_type_invalid"},
      {"png sent as image/gif", File("image/gif", kPng), "image_type_invalid",
       "image_type_invalid"},
      {"bmp sent as image/png", File("image/png", kBmp), "image_format_invalid",
       "image_format_invalid"},
      {"png named like a page", File("image/png", kPng, "x.png%00.html"), "", "", "image/png"},
      // Zero bytes with a type: nothing to judge, refused in each caller's coded form.
      {"zero bytes, image/png", File("image/png", ""), "image_read_failed", "image_upload_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // CheckImage takes a pointer, null when the request held no file. It points into `cases`,
    // which outlives both calls.
    const fw::UploadFile* file = c.file ? &*c.file : nullptr;
    // On success the result is the type to store the object with: the declared one, or the sniffed
    // one if none was declared. For the book cover each refusal is a sub-key of Fail.
    auto book = logic::upload::CheckImage(file, Checks::kBookCover);
    if (c.book.empty()) {
      ASSERT_TRUE(book.has_value()) << book.error().What();
      EXPECT_EQ(*book, c.accepted_type);
    } else {
      ASSERT_FALSE(book.has_value());
      EXPECT_TRUE(book.error().Is(ecode::Fail.Sub(c.book))) << book.error().What();
    }
    // The same file again under the other rules. The sub-key is often the same but the code is
    // not: the svg row gives Fail with image_format_invalid for the book and Params with
    // image_format_invalid here.
    auto rec = logic::upload::CheckImage(file, Checks::kRecommendationCover);
    if (c.recommendation.empty()) {
      ASSERT_TRUE(rec.has_value()) << rec.error().What();
      EXPECT_EQ(*rec, c.accepted_type);
    } else {
      ASSERT_FALSE(rec.has_value());
      // An empty part is the one refusal of the recommendation cover in the Fail form.
      const fw::Error& form =
          c.recommendation == "image_upload_failed" ? ecode::Fail : ecode::Params;
      EXPECT_TRUE(rec.error().Is(form.Sub(c.recommendation))) << rec.error().What();
    }
  }
}

// StoreImage gets a type that has already been checked, so the only thing that can fail here is
// the default-constructed Clients, which holds no client. The error must come back as a value in
// the form each caller answers with, not as a crash.
TEST(ImageChecksTest, AMissingStorageClientFailsInEachCallersForm) {
  const oss::Clients none;
  const auto file = File("image/png", kPng);
  auto book = logic::upload::StoreImage(none, file, "book", "image/png", Checks::kBookCover);
  ASSERT_FALSE(book.has_value());
  EXPECT_TRUE(book.error().Is(ecode::Fail));
  auto rec =
      logic::upload::StoreImage(none, file, "recommend", "image/png", Checks::kRecommendationCover);
  ASSERT_FALSE(rec.has_value());
  EXPECT_TRUE(rec.error().Is(ecode::Fail.Sub("server_error")));
}

// The key's extension comes from the type the object is stored with, never from the name the
// client sent: a name cannot give the object a page's extension.
TEST(ObjectKeyTest, ExtensionComesFromTheStoredTypeNeverFromTheName) {
  // The match is exact: another case or an added parameter gives no extension. The four types that
  // have one are those CheckImage accepts, so a type newly accepted there needs its extension here
  // too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/jpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/gif", ".gif"},
      {"image/webp", ".webp"},
      {"image/bmp", ""},
      {"text/html", ""},
      {"", ""},
      {"image/png; x=y", ""},
      {"IMAGE/PNG", ""},
  };
  for (const auto& [type, ext] : cases) EXPECT_EQ(oss::TypeExtension(type), ext) << type;
  for (const char* name : {"x.png%00.html", "x.html", "cover.PNG", "noext", "x.png/../../etc"}) {
    SCOPED_TRACE(name);
    const std::string key =
        oss::ObjectKey("book", name, "2026-01-02 03:04:05", "123456", "image/png");
    // regex_match covers the whole key, so no slash, dot or suffix of the name can survive in it.
    // The name affects the key only through the 32 hex digits.
    EXPECT_TRUE(std::regex_match(key, std::regex("book/[0-9a-f]{32}\\.png"))) << key;
  }
}

// The digests are fixed values: changing what is hashed, its order or the way it is joined breaks
// them. In the second case the name ends in .JPG, yet the key ends in .jpg, taken from image/jpeg.
TEST(ObjectKeyTest, KeyIsFolderThenMd5OfNameTimeAndDigitsThenExtension) {
  EXPECT_EQ(oss::ObjectKey("book", "cover.png", "2026-01-02 03:04:05", "123456", "image/png"),
            "book/4be331b4abe8878b14ad0ace312ac43d.png");
  EXPECT_EQ(oss::ObjectKey("recommend", "封面.JPG", "2026-01-02 03:04:05", "000000", "image/jpeg"),
            "recommend/eddb48cb988acf2711f6eccbfe945f77.jpg");
  // Same name, same second: only the digits tell the keys apart.
  EXPECT_NE(oss::ObjectKey("book", "a.png", "2026-01-02 03:04:05", "000001", "image/png"),
            oss::ObjectKey("book", "a.png", "2026-01-02 03:04:05", "000002", "image/png"));
}

TEST(ObjectKeyTest, LocalTimeTextAndRandomDigits) {
  // Checks the shape and not the value: hour 29 would pass. The seconds go up to 69 in the
  // pattern, which leaves room for a leap second.
  EXPECT_TRUE(std::regex_match(oss::LocalDateTimeText(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} [0-2]\d:[0-5]\d:[0-6]\d)")));
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto digits = oss::RandomDigits(6);
    ASSERT_TRUE(digits.has_value());
    // Exactly six digits, so small values must keep their leading zeros: 42 has to come out as
    // 000042.
    EXPECT_TRUE(std::regex_match(*digits, std::regex(R"(\d{6})"))) << *digits;
    seen.insert(*digits);
  }
  // With a million possible values, 50 draws hold about 0.001 repeated pairs on average. Allowing
  // up to four repeats keeps the test from failing by chance.
  EXPECT_GT(seen.size(), 45u);  // a constant or a slow counter would repeat
}

// The slash stays because it separates folder and name. The question mark and hash would otherwise
// start a query or fragment. A percent sign is encoded as well, so a key must be encoded once
// only: a second pass would turn %20 into %2520. Other text is encoded byte by byte in UTF-8.
TEST(ObjectKeyTest, KeyPercentEncodedForTheUrl) {
  EXPECT_EQ(oss::EncodeKey("book/abc.png"), "book/abc.png");
  EXPECT_EQ(oss::EncodeKey("a b/c+d?e#f%g"), "a%20b/c%2Bd%3Fe%23f%25g");
  EXPECT_EQ(oss::EncodeKey("封"), "%E5%B0%81");
  EXPECT_EQ(oss::EncodeKey("-_.~"), "-_.~");
}

// A complete, valid set that each test copies and then changes in one place, so a failure can be
// put down to that field. The empty endpoint selects the public Amazon address.
oss::S3Settings Settings() {
  return {.key = "AKIDEXAMPLE",
          .secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
          .region = "eu-west-1",
          .bucket = "covers",
          .endpoint = {}};
}

TEST(AmazonS3ClientTest, UrlsOfPublicAndCustomEndpoints) {
  auto public_s3 = oss::AmazonS3Client::Create(Settings());
  ASSERT_TRUE(public_s3.has_value());
  EXPECT_EQ((*public_s3)->ObjectUrl("book/a b.png"),
            "https://covers.s3.eu-west-1.amazonaws.com/book/a%20b.png");

  // A bucket with a dot moves from the host name to the path. As my.covers.s3... it would add two
  // labels to the host, and a wildcard TLS certificate matches only one.
  auto dotted = Settings();
  dotted.bucket = "my.covers";
  auto dotted_s3 = oss::AmazonS3Client::Create(dotted);
  ASSERT_TRUE(dotted_s3.has_value());
  EXPECT_EQ((*dotted_s3)->ObjectUrl("k"), "https://s3.eu-west-1.amazonaws.com/my.covers/k");

  auto local = Settings();
  // The slash at the end must not be doubled when the bucket is appended. A custom endpoint keeps
  // its own scheme and port and carries the bucket in the path.
  local.endpoint = "http://127.0.0.1:14569/";
  auto local_s3 = oss::AmazonS3Client::Create(local);
  ASSERT_TRUE(local_s3.has_value());
  EXPECT_EQ((*local_s3)->ObjectUrl("book/x.png"), "http://127.0.0.1:14569/covers/book/x.png");
}

TEST(AmazonS3ClientTest, SettingsThatCannotFormARequestStopTheSetUp) {
  // `names` is the configuration key the error text must contain, so that an administrator can
  // tell which setting to correct.
  struct Case {
    const char* what;
    oss::S3Settings settings;
    const char* names;
  };
  // Returns a changed copy of the valid settings, which leaves one wrong field in each row.
  auto with = [](auto change) {
    auto s = Settings();
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"ftp endpoint", with([](auto& s) { s.endpoint = "ftp://127.0.0.1"; }), "oss.s3.endpoint"},
      {"no host", with([](auto& s) { s.endpoint = "http://"; }), "oss.s3.endpoint"},
      {"user part", with([](auto& s) { s.endpoint = "http://u:p@host"; }), "oss.s3.endpoint"},
      {"query", with([](auto& s) { s.endpoint = "http://host/?x"; }), "oss.s3.endpoint"},
      {"region", with([](auto& s) { s.region = "eu:west"; }), "oss.s3.region"},
      {"bucket", with([](auto& s) { s.bucket = "a/b"; }), "oss.s3.bucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = oss::AmazonS3Client::Create(c.settings);
    ASSERT_FALSE(client.has_value());
    EXPECT_NE(client.error().What().find(c.names), std::string::npos) << client.error().What();
    // The error may name the setting but must not carry the secret key.
    EXPECT_EQ(client.error().What().find(c.settings.secret), std::string::npos);
  }
}

TEST(AmazonS3ClientTest, MissingSettingsFailEveryUploadWithoutSendingIt) {
  // The unary plus turns each lambda into a plain function pointer. Every lambda has a type of its
  // own, and the braced list needs one common type to loop over.
  for (auto change :
       {+[](oss::S3Settings& s) { s.key.clear(); }, +[](oss::S3Settings& s) { s.secret.clear(); },
        +[](oss::S3Settings& s) { s.region.clear(); },
        +[](oss::S3Settings& s) { s.bucket.clear(); }}) {
    auto settings = Settings();
    settings.endpoint = "http://127.0.0.1:1";  // nothing listens: a sent request would say so
    change(settings);
    auto client = oss::AmazonS3Client::Create(settings);
    // Create succeeds with an empty setting, unlike with a malformed one in the test above: the
    // refusal waits until an upload is tried.
    ASSERT_TRUE(client.has_value());
    auto url = (*client)->Upload(File("image/png", kPng), "book", "image/png");
    ASSERT_FALSE(url.has_value());
    EXPECT_FALSE(url.error().IsCoded());
    // This text shows that the upload stopped at the settings check. The port is closed, so an
    // attempt to connect would have failed with a different message.
    EXPECT_NE(url.error().What().find("not configured"), std::string::npos) << url.error().What();
  }
}

}  // namespace
