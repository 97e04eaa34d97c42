/*
 * Turns Base64 text into plaintext and back through AES-128-CBC. Decryption decodes the text,
 * checks the sizes, runs Cbc and strips the padding; encryption pads, runs Cbc and encodes. Cbc
 * handles only whole blocks and checks no sizes, so both public functions check the key, vector
 * and data lengths before calling it. A failure at any step is returned as an error and no partial
 * output leaves the functions.
 */
#include "utility/encrypt/encrypt.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace encrypt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> DecodeTable() {
  std::array<int, 256> table{};
  // -1 marks a byte outside the alphabet; the 64 letters then get their 6-bit values, 0 to 63. The
  // table has an entry for each byte value, so a lookup needs no range check.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = DecodeTable();

fw::Error Err(std::string text) {
  return fw::Error::Internal(std::move(text));
}

// Lets unique_ptr free the context on every return path of Cbc.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// One AES-128-CBC pass over whole blocks, padding off (the caller pads and unpads).
fw::Result<std::string> Cbc(std::string_view in, std::string_view key, std::string_view iv,
                            bool decrypt) {
  // `key` and `iv` must be 16 bytes each: OpenSSL gets bare pointers without lengths and reads
  // that many.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fw::Fail(Err("cipher context allocation failed"));
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), Bytes(iv),
                        decrypt ? 0 : 1) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return fw::Fail(Err("cipher initialisation failed"));
  }
  // One spare block, because the update call may write up to a block more than its input in
  // general. The string is cut to the bytes really written at the end.
  std::string out(in.size() + kAesBlock, '\0');
  int written = 0;
  int tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  // With padding off, the final call adds no bytes and fails if a partial block is left over.
  if (EVP_CipherUpdate(ctx.get(), dst, &written, Bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) != 1) {
    return fw::Fail(Err("cipher operation failed"));
  }
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(tail));
  return out;
}

}  // namespace

fw::Result<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fw::Fail(Err("base64 decode failed: length " + std::to_string(text.size()) +
                        " is not a multiple of 4"));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // Padding is accepted only in the last group of four, at its third or fourth place.
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      v[j] = kDecode[static_cast<unsigned char>(c)];
      // The second test refuses a letter after "=", as in "QQ=A".
      if (v[j] < 0 || pad > 0) {
        return fw::Fail(Err("base64 decode failed: illegal base64 data at input byte " +
                            std::to_string(i + j)));
      }
    }
    // Four 6-bit values make 24 bits, or three bytes, and each "=" drops one byte from the end.
    // "QQ==" gives 16, 16, 0, 0, so the triple is 0x410000 and only 0x41, "A", is written.
    const unsigned triple = (static_cast<unsigned>(v[0]) << 18) |
                            (static_cast<unsigned>(v[1]) << 12) |
                            (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((triple >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(triple & 0xff);
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // The cast to unsigned char comes first, since a negative char would otherwise be
    // sign-extended into the higher bits.
    unsigned triple = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) triple |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) triple |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    // Missing input bytes count as zero bits above, and the characters that would hold nothing
    // else become "=".
    out += n > 1 ? kAlphabet[(triple >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

fw::Result<std::string> Pkcs7Unpad(std::string_view data) {
  if (data.empty()) return fw::Fail(Err("invalid padding"));
  const auto n = static_cast<unsigned char>(data.back());
  // Checking n against the data length keeps the subtraction below from wrapping around.
  if (n == 0 || n > kAesBlock || n > data.size()) return fw::Fail(Err("invalid padding"));
  for (std::size_t i = data.size() - n; i < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) != n) return fw::Fail(Err("invalid padding"));
  }
  return std::string(data.substr(0, data.size() - n));
}

fw::Result<std::string> DecryptAes128CbcBase64(std::string_view text, std::string_view key,
                                               std::string_view iv) {
  auto cipher = Base64Decode(text);
  if (!cipher) return fw::Fail(cipher.error());
  if (key.size() != kAesBlock) {
    return fw::Fail(Err("aes new cipher failed: invalid key size " + std::to_string(key.size())));
  }
  // Empty text decodes without an error and is refused here, as 0 is also a multiple of the block
  // size and would pass the next check.
  if (cipher->size() < kAesBlock) return fw::Fail(Err("ciphertext too short"));
  if (cipher->size() % kAesBlock != 0) {
    return fw::Fail(Err("ciphertext is not a whole number of blocks"));
  }
  if (iv.size() != kAesBlock) {
    return fw::Fail(Err("invalid IV length " + std::to_string(iv.size())));
  }
  auto plain = Cbc(*cipher, key, iv, /*decrypt=*/true);
  if (!plain) return fw::Fail(plain.error());
  auto unpadded = Pkcs7Unpad(*plain);
  // A wrong key or vector isn't detected by Cbc itself; it usually shows only here, as padding
  // that doesn't fit.
  if (!unpadded) return fw::Fail(Err("pkcs7 unpad failed: " + unpadded.error().What()));
  return unpadded;
}

fw::Result<std::string> EncryptAes128CbcBase64(std::string_view plaintext, std::string_view key,
                                               std::string_view iv, bool pad) {
  if (key.size() != kAesBlock || iv.size() != kAesBlock) {
    return fw::Fail(Err("key and IV must be 16 bytes"));
  }
  std::string data(plaintext);
  if (pad) {
    // n is 1 to 16, never 0: 5 bytes get 11 bytes of value 11, and 16 bytes get a whole extra
    // block. Pkcs7Unpad relies on this, since it needs at least one padding byte to read the
    // length from.
    const std::size_t n = kAesBlock - data.size() % kAesBlock;
    data.append(n, static_cast<char>(n));
  } else if (data.size() % kAesBlock != 0) {
    // Without padding the data must already fill its blocks, because Cbc can't complete a partial
    // one.
    return fw::Fail(Err("unpadded plaintext must be whole blocks"));
  }
  auto cipher = Cbc(data, key, iv, /*decrypt=*/false);
  if (!cipher) return fw::Fail(cipher.error());
  return Base64Encode(*cipher);
}

}  // namespace encrypt
