// Payload encryption shared with the devices that report ad events: AES-128 in CBC mode with
// PKCS#7 padding, carried as Base64 text (standard alphabet, with padding). OpenSSL EVP does the
// cipher; the padding is removed here, strictly, so that a damaged payload is always refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace encrypt {

inline constexpr std::size_t kAesBlock = 16;  // AES block, key (AES-128) and CBC vector size

// Standard Base64 with padding: the length a multiple of 4, only the 64 letters of the
// alphabet, "=" only as the last one or two characters; anything else is refused.
fw::Result<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

// Removes PKCS#7 padding: the last byte n (1 to 16, at most the data length) and the last n
// bytes all equal to n. Empty data or any other ending: "invalid padding".
fw::Result<std::string> Pkcs7Unpad(std::string_view data);

// The plaintext of `text`: Base64-decoded, decrypted with `key` (16 bytes) and `iv` (16 bytes)
// and unpadded. Errors, in the order checked: "base64 decode failed: ...", "aes new cipher
// failed: ..." (key size), "ciphertext too short" (under one block), "ciphertext is not a
// whole number of blocks", "invalid IV length ...", "pkcs7 unpad failed: invalid padding".
// The texts never contain the key, the vector or the data.
fw::Result<std::string> DecryptAes128CbcBase64(std::string_view text, std::string_view key,
                                               std::string_view iv);

// The producer side: `plaintext` PKCS#7-padded (or, with pad false, taken as whole blocks),
// encrypted and Base64-encoded.
fw::Result<std::string> EncryptAes128CbcBase64(std::string_view plaintext, std::string_view key,
                                               std::string_view iv, bool pad = true);

}  // namespace encrypt
