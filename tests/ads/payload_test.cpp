// The encrypted payload: the cipher agrees with OpenSSL's command line, and every damaged or
// ill-typed payload is refused with data_decrypt_failed (or invalid_ads_data for a payload
// that decodes but names no ad) before anything is written.
#include <gtest/gtest.h>

#include <atomic>

#include "internal/logic/ad_event_logs/ads.h"
#include "tests/ads/ads_env.h"
#include "utility/encrypt/encrypt.h"

namespace ads_test {
namespace {

// Exercises the ad payload from raw Base64 up to the stored row. Fixed vectors pin the cipher and
// the decoder first. Payloads are then sealed by Seal, or by SealRaw when the padding itself is
// under test, and handed to the ad service's Upload as a newly inserted reader. Because each test
// has its own reader, a count of ad_event_logs rows for that user id shows whether a refusal came
// before the write. The damaged payloads also go straight to DecryptAdsData, which exposes the
// reason that Upload hides behind one public code.
constexpr const char* kJson =
    R"({"ads_plat_id":1,"ads_category_id":2,"app_package":"com.example.game","status":2})";
// printf '<kJson>' | openssl enc -aes-128-cbc -K <hex of kKey> -iv <hex of kIv> -base64 -A
constexpr const char* kOpensslCipher =
    "IaOsCSYbily9tXPVFY2doj1+wNGcDh+CUmvqaRkTNAO1UPwt+DDzifFXmGSkoR9Y02221BF6TUFaQUAMaT/kxbLJ7Ndfo"
    "pe6RuFqXL/HqHm0T1Kn7DVe2Mls2EzUaqqk";

// Both directions are compared with fixed text, since a mere round trip would still pass if
// encryption and decryption shared the same mistake in key, vector, padding or Base64 layout.
TEST(AdPayload, AgreesWithTheOpensslCommandLine) {
  auto plain = encrypt::DecryptAes128CbcBase64(kOpensslCipher, kKey, kIv);
  ASSERT_TRUE(plain.has_value()) << plain.error().What();
  EXPECT_EQ(*plain, kJson);
  auto sealed = encrypt::EncryptAes128CbcBase64(kJson, kKey, kIv);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(*sealed, kOpensslCipher);
}

TEST(AdPayload, Base64IsStrict) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // One byte takes two letters and two '=' signs: 'f' is 01100110, split into 011001 (Z) and 10,
  // filled up to 100000 (g). The refused entries cover missing or excess padding, text after
  // padding, a line break, a space and the URL-safe '-'.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zg=", std::nullopt},
      {"Zg", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zm9v", std::nullopt},
      {"Zm=v", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm9-", std::nullopt},
      {"Zm 9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = encrypt::Base64Decode(c.text);
    EXPECT_EQ(got.has_value(), c.bytes.has_value());
    // A disagreement has already been reported by the check before this; the guard keeps an empty
    // side from being dereferenced.
    if (got && c.bytes) {
      EXPECT_EQ(*got, *c.bytes);
    }
  }
}

// A failed encryption comes back as empty text instead of stopping the test, so a case built on it
// fails later, at its expected reason.
std::string Seal(const std::string& plaintext) {
  return encrypt::EncryptAes128CbcBase64(plaintext, kKey, kIv).value_or("");
}
// Whole blocks encrypted as they are, so the padding is whatever the last block holds.
std::string SealRaw(const std::string& blocks) {
  // With padding off the input must already be a multiple of 16 bytes; callers build 15+1, 14+2
  // and 16+1+15.
  return encrypt::EncryptAes128CbcBase64(blocks, kKey, kIv, /*pad=*/false).value_or("");
}

// The counter gives each call its own email, and the atomic keeps that true if calls overlap. The
// id returned is what the tests count rows by.
std::int64_t NewReader() {
  static std::atomic<int> n{0};
  const std::string email = "payload-reader-" + std::to_string(++n) + "@example.com";
  return Insert(
      "INSERT INTO users (username, email, created_at, updated_at) VALUES (?, ?, "
      "UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {email, email});
}

TEST(AdPayload, DamagedOrIllTypedPayloadsAreRefusedBeforeAnyWrite) {
  // Fifteen bytes leave exactly one free in a 16-byte block, and that last byte is what unpadding
  // reads as the padding length.
  const std::string block15(15, 'a');
  struct Case {
    const char* name;
    std::string data;
    std::string internal;  // what the decryption reports inside the service
  };
  // Valid PKCS#7 padding is n bytes of value n, with n from 1 to 16. So 0 and 17 are out of range,
  // "\x03\x02" claims two bytes of 2 but has a 3 before the last, and the two-block case claims 16
  // bytes of 16 while the first of them is 15. The id 4294967296 is 2^32, one more than 32
  // unsigned bits can hold.
  const Case cases[] = {
      {"not Base64", "not base64!", "base64 decode failed"},
      {"Base64 without padding", Seal(kJson).substr(0, Seal(kJson).size() - 1),
       "base64 decode failed"},
      {"empty", "", "ciphertext too short"},
      {"shorter than a block", encrypt::Base64Encode("12345678"), "ciphertext too short"},
      {"not whole blocks", encrypt::Base64Encode(std::string(20, 'x')), "whole number of blocks"},
      {"padding byte 0", SealRaw(block15 + '\0'), "pkcs7 unpad failed: invalid padding"},
      {"padding byte 17", SealRaw(block15 + '\x11'), "pkcs7 unpad failed: invalid padding"},
      {"padding bytes disagree", SealRaw(std::string(14, 'a') + "\x03\x02"),
       "pkcs7 unpad failed: invalid padding"},
      {"padding of a whole block but one byte off",
       SealRaw(std::string(16, 'a') + '\x0f' + std::string(15, '\x10')),
       "pkcs7 unpad failed: invalid padding"},
      {"not JSON", Seal("hello"), "json unmarshal failed"},
      {"a JSON array", Seal("[1,2,3]"), "json unmarshal failed"},
      {"a JSON text", Seal("\"ads\""), "json unmarshal failed"},
      {"JSON with trailing data", Seal(std::string(kJson) + "x"), "json unmarshal failed"},
      {"ids as strings",
       Seal(R"({"ads_plat_id":"1","ads_category_id":"2","app_package":"a","status":2})"),
       "json unmarshal failed"},
      {"status as a string",
       Seal(R"({"ads_plat_id":1,"ads_category_id":2,"app_package":"a","status":"6"})"),
       "json unmarshal failed"},
      {"a fractional id",
       Seal(R"({"ads_plat_id":1.5,"ads_category_id":2,"app_package":"a","status":2})"),
       "json unmarshal failed"},
      {"an id beyond the column",
       Seal(R"({"ads_plat_id":4294967296,"ads_category_id":2,"app_package":"a","status":2})"),
       "json unmarshal failed"},
      {"a boolean id",
       Seal(R"({"ads_plat_id":true,"ads_category_id":2,"app_package":"a","status":2})"),
       "json unmarshal failed"},
      {"app package as a number",
       Seal(R"({"ads_plat_id":1,"ads_category_id":2,"app_package":5,"status":2})"),
       "json unmarshal failed"},
  };
  // Key and vector must each be 16 bytes for AES-128-CBC. Two of these services have one value a
  // byte short, the third has neither.
  logic::sAds wrong_iv({.aes_key = kKey, .aes_iv = "fedcba987654321", .queue = ""}, nullptr);
  logic::sAds wrong_key({.aes_key = "0123456789abcde", .aes_iv = kIv, .queue = ""}, nullptr);
  logic::sAds unset({}, nullptr);
  const service::IAds& ads = Ads();
  const auto user = NewReader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ads.Upload(Db(), In(user, c.data));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Is(ecode::Fail.Sub("data_decrypt_failed"))) << got.error().What();
    // Upload gives the same code for every row of the table, so the concrete service is asked for
    // the inner reason. The reference cast throws if Ads() is ever another implementation.
    auto internal = dynamic_cast<const logic::sAds&>(ads).DecryptAdsData(c.data);
    ASSERT_FALSE(internal.has_value());
    EXPECT_NE(internal.error().What().find(c.internal), std::string::npos)
        << internal.error().What();
  }
  // The service is held by reference, so the three services have to outlive the table.
  struct Setting {
    const char* name;
    const logic::sAds& service;
    const char* internal;
  };
  // With both values unset the key error is the one reported, so the key is judged before the
  // vector.
  const Setting settings[] = {{"IV of 15 bytes", wrong_iv, "invalid IV length"},
                              {"key of 15 bytes", wrong_key, "aes new cipher failed"},
                              {"key and IV unset", unset, "aes new cipher failed"}};
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    // The payload here is a good one, which leaves the service's settings as the only cause of the
    // refusal.
    auto got = s.service.Upload(Db(), In(user, Seal(kJson)));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Is(ecode::Fail.Sub("data_decrypt_failed"))) << got.error().What();
    auto internal = s.service.DecryptAdsData(Seal(kJson));
    ASSERT_FALSE(internal.has_value());
    EXPECT_NE(internal.error().What().find(s.internal), std::string::npos);
    // The key and vector never appear in what the service reports.
    EXPECT_EQ(internal.error().What().find("0123456789abcde"), std::string::npos);
  }
  // All uploads of both loops used this one reader, so a single count covers them.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ad_event_logs WHERE user_id = ?", {user}), 0);
}

// These payloads decrypt and parse, so the refusal moves from Fail to Params. A missing package or
// a null id lands here too, with the zero, negative and empty values, and not among the ill-typed
// ones.
TEST(AdPayload, PayloadThatNamesNoAdIsRefused) {
  const char* payloads[] = {
      R"({"ads_plat_id":0,"ads_category_id":2,"app_package":"a","status":2})",
      R"({"ads_plat_id":1,"ads_category_id":-2,"app_package":"a","status":2})",
      R"({"ads_plat_id":1,"ads_category_id":2,"app_package":"","status":2})",
      R"({"ads_plat_id":1,"ads_category_id":2,"status":2})",
      R"({"ads_plat_id":null,"ads_category_id":2,"app_package":"a","status":2})",
      R"({})",
  };
  const auto user = NewReader();
  for (const char* json : payloads) {
    SCOPED_TRACE(json);
    auto got = Ads().Upload(Db(), In(user, Seal(json)));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Is(ecode::Params.Sub("invalid_ads_data"))) << got.error().What();
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ad_event_logs WHERE user_id = ?", {user}), 0);
}

// Keys beyond the four are ignored; the payload still counts.
TEST(AdPayload, OtherKeysAreIgnored) {
  const auto user = NewReader();
  // The payload's own "user_id" must not redirect the event: the row is looked up under the reader
  // passed to Upload.
  auto got = Ads().Upload(
      Db(), In(user, Seal(R"({"ads_plat_id":1,"ads_category_id":2,"app_package":"a","status":2,)"
                          R"("extra":[1,{"x":null}],"user_id":"999"})")));
  ASSERT_TRUE(got.has_value()) << got.error().What();
  EXPECT_EQ(Scalar("SELECT status FROM ad_event_logs WHERE user_id = ?", {user}), 2);
}

}  // namespace
}  // namespace ads_test
