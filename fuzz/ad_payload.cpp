// The ad payload decryption: Base64, AES-128-CBC and PKCS#7 padding.
//
// Input: the first byte picks the key length (a wrong one must be refused, never used); the
// rest is the payload text, and as plaintext for a round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/drivers.h"
#include "utility/encrypt/encrypt.h"

namespace fuzz {

int FuzzAdPayload(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string kKey = "0123456789abcdef";
  static const std::string kIv = "fedcba9876543210";
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t key_length = data[0] % 4 == 0 ? data[0] % 33 : encrypt::kAesBlock;
  const std::string key = (kKey + kKey + kKey).substr(0, key_length);

  const auto plain = encrypt::DecryptAes128CbcBase64(text, key, kIv);
  if (key_length != encrypt::kAesBlock) Check(!plain, "a key of the wrong size is refused");
  if (plain) {
    const auto decoded = encrypt::Base64Decode(text);
    Check(decoded.has_value(), "a decrypted payload was Base64");
    Check(plain->size() < decoded->size(), "padding was removed");
    Check(decoded->size() % encrypt::kAesBlock == 0, "whole blocks");
  }
  if (const auto unpadded = encrypt::Pkcs7Unpad(text)) {
    Check(!text.empty() && unpadded->size() < text.size(), "unpadding shortens");
  }

  // The producer side and back.
  const auto sealed = encrypt::EncryptAes128CbcBase64(text, kKey, kIv);
  Check(sealed.has_value(), "any plaintext can be sealed");
  const auto opened = encrypt::DecryptAes128CbcBase64(*sealed, kKey, kIv);
  Check(opened && *opened == text, "sealed payloads open to the same text");
  Check(encrypt::Base64Decode(encrypt::Base64Encode(text)) == std::string(text),
        "Base64 round trip");
  return 0;
}

}  // namespace fuzz
