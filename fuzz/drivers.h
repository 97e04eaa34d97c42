// Fuzz drivers: each takes one input of arbitrary bytes, runs it through one parser of client
// or device input and checks what must hold for every input. A driver returns 0; a broken
// promise aborts (and a sanitizer reports memory or undefined-behaviour faults on its own).
//
// Every driver is built twice: into a libFuzzer binary (BRIMLET_FUZZ=ON, clang; see
// scripts/fuzz) and into the test suite (tests/fuzz), which replays the committed corpora of
// fuzz/corpus/<name>/ through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

// Query string, JSON body or URL-encoded body into a declared record (the first byte picks the
// form).
int FuzzBinder(const std::uint8_t* data, std::size_t size);
// A multipart body split into parts, text fields and files, then bound into a declared record.
int FuzzMultipart(const std::uint8_t* data, std::size_t size);
// Token text verified by the token parser, raw or re-signed with the parser's own key.
int FuzzToken(const std::uint8_t* data, std::size_t size);
// The `sort` text of the list routes.
int FuzzSort(const std::uint8_t* data, std::size_t size);
// The lenient date parser.
int FuzzDate(const std::uint8_t* data, std::size_t size);
// `page` and `size` as sent, bound and turned into a paging window.
int FuzzPaging(const std::uint8_t* data, std::size_t size);
// Object keys of uploads (extension, key, URL encoding) and the image checks with sniffing.
int FuzzUpload(const std::uint8_t* data, std::size_t size);
// The ad payload decryption (Base64, AES-128-CBC, PKCS#7).
int FuzzAdPayload(const std::uint8_t* data, std::size_t size);
// Request bytes through the parser and the strict framing check, whole and in pieces.
int FuzzFraming(const std::uint8_t* data, std::size_t size);

struct Driver {
  std::string_view name;  // the corpus folder and the fuzzer binary's suffix
  int (*run)(const std::uint8_t*, std::size_t);
};

inline constexpr Driver kDrivers[] = {
    {"binder", FuzzBinder},   {"multipart", FuzzMultipart},
    {"token", FuzzToken},     {"sort", FuzzSort},
    {"date", FuzzDate},       {"paging", FuzzPaging},
    {"upload", FuzzUpload},   {"ad_payload", FuzzAdPayload},
    {"framing", FuzzFraming},
};

// Aborts with `what` on standard error when `ok` is false (the same in both builds).
void Check(bool ok, const char* what);

}  // namespace fuzz
