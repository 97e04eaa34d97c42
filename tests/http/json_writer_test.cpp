// The streaming writer of answers gives the same bytes as nlohmann's dump of the same values:
// texts (escapes, UTF-8 passed through, invalid UTF-8 replaced), integers, doubles, and whole
// response records against the JSON tree they used to be built into.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/http/json_writer.h"

namespace {

using nlohmann::ordered_json;

// No indentation, no ASCII-only escaping, and the replace handler: invalid UTF-8 becomes U+FFFD.
// With the default strict handler dump() would throw on those bytes and there would be nothing to
// compare against.
std::string Dumped(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Makes failing texts readable: byte 0xE4 becomes "e4 ". The loop variable has to be unsigned,
// because where char is signed a byte from 0x80 up would shift to a negative index into kDigits.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
    out += ' ';
  }
  return out;
}

// Appends to a fresh string, so the result is this one value's output and can be compared whole
// with Dumped().
std::string Written(std::string_view text) {
  std::string out;
  fw::http::WriteString(out, text);
  return out;
}

std::string Written(double value) {
  std::string out;
  fw::http::WriteDouble(out, value);
  return out;
}

TEST(JsonWriterTest, TextsAreEscapedAsNlohmannDoes) {
  std::string every_control;
  // Appended one by one because the first of them is NUL, which would end a string built from a
  // plain literal.
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"plain", "plain text"},
      {"quote and backslash", "say \"hi\" \\ bye /"},
      {"every control character", every_control},
      {"DEL passes", "\x7f"},
      {"two-, three- and four-byte UTF-8", "é 中文 😀 \xF4\x8F\xBF\xBF"},
      {"lone continuation byte", "a\x80z"},
      {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF"},
      {"overlong two-byte form", "\xC0\xAF"},
      {"overlong three-byte form", "\xE0\x80\x80"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"broken by an ASCII byte",
       "\xE4\xB8"
       "A"},
      {"broken by a new lead byte", "\xE4\xB8\xE4\xB8\xAD"},
      {"broken by an invalid byte", "\xE4\xFF"},
      {"cut at the end (2 of 3)", "ok\xE4\xB8"},
      {"cut at the end (3 of 4)", "\xF0\x9F\x98"},
      {"cut at the end (lead only)", "\xC3"},
      {"broken then control character", "\xC3\n"},
      {"long text across nlohmann's buffer",
       std::string(700, 'x') + "\xE4\xB8\xAD\n\xFF" + std::string(600, '\x01') + "\xE4"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Written(text), Dumped(text)) << Hex(text);
  }
  // Random texts of the bytes that matter: plain, escaped, leads, continuations, never-valid.
  const std::string alphabet =
      "aZ \"\\\n\x01\x7f\x80\x8f\x9f\xa0\xbf\xc2\xc3\xdf\xe0\xe4\xb8\xad\xed"
      "\xef\xf0\xf4\xf5\xff";
  // A fixed seed repeats the same texts on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  // Both bounds of the distribution are inclusive, hence the - 1. Valid sequences turn up too: e4,
  // b8 and ad drawn in a row make one three-byte character.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
    ASSERT_EQ(Written(text), Dumped(text)) << Hex(text);
  }
}

TEST(JsonWriterTest, NumbersAreWrittenAsNlohmannDoes) {
  // The powers of ten lie around the points where nlohmann changes from plain to exponent
  // notation: 1e-4 gives 0.0001, 1e-5 gives 1e-05. 9007199254740993 is 2^53 + 1, which no double
  // can hold, so it is stored as 9007199254740992. NaN and the infinities have no JSON form and
  // are dumped as null.
  const std::vector<double> doubles = {0.0,
                                       -0.0,
                                       4.5,
                                       5.0,
                                       -5.0,
                                       0.1,
                                       1.0 / 3.0,
                                       2.5e-3,
                                       1e-4,
                                       1e-5,
                                       1e15,
                                       1e16,
                                       1e17,
                                       1e20,
                                       1e21,
                                       123456789012345678.0,
                                       9007199254740993.0,
                                       1.7976931348623157e308,
                                       2.2250738585072014e-308,
                                       std::numeric_limits<double>::denorm_min(),
                                       -1.5e-300,
                                       100.0,
                                       3.14159,
                                       4.35,
                                       0.3,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()};
  for (const double d : doubles) {
    SCOPED_TRACE(d);
    // Texts are compared, not numbers, so NaN can match itself and -0.0 stays distinct from 0.0.
    EXPECT_EQ(Written(d), Dumped(d));
  }
  // The minimum has no positive counterpart in 64 bits, so a writer that simply negates it would
  // overflow. 99 and 100 sit on either side of a change in the number of digits.
  const std::vector<std::int64_t> ints = {
      std::numeric_limits<std::int64_t>::min(), -100, -1, 0, 7, 99, 100,
      std::numeric_limits<std::int64_t>::max()};
  for (const std::int64_t i : ints) {
    std::string out;
    fw::http::WriteInt(out, i);
    EXPECT_EQ(out, Dumped(i));
  }
  std::string out;
  // 18446744073709551615 is beyond the signed range; taken as a signed 64-bit value it would come
  // out as -1.
  fw::http::WriteUint(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, Dumped(std::numeric_limits<std::uint64_t>::max()));
}

// Bytes chosen to hit every branch of UTF-8 decoding: ASCII, controls, escapes, continuation
// bytes, each kind of lead byte and the bytes that can never appear.
unsigned char InterestingByte(std::mt19937_64& random) {
  // After the leads E0, ED, F0 and F4 the second byte has a narrower range than 80 to BF. The
  // pairs 8F/90 and 9F/A0 lie on either side of those limits: ED 9F may begin a character, ED A0
  // would begin a surrogate.
  static constexpr unsigned char kBytes[] = {
      'a',  'Z',  ' ',  '"',  '\\', '/',  0x00, 0x01, 0x08, 0x09, 0x0A, 0x0C, 0x0D,
      0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
      0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFE, 0xFF};
  // The elements are single bytes, so sizeof is also their count.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kBytes - 1);
  return kBytes[pick(random)];
}

TEST(JsonWriterTest, RandomTextsAndDoublesMatchNlohmann) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 3);
  int text_mismatches = 0;
  // Stops after five mismatches, so that one fault in the writer does not print a failure for each
  // of 200000 texts.
  for (int n = 0; n < 200000 && text_mismatches < 5; ++n) {
    std::string text;
    const int size = length(random);
    for (int i = 0; i < size; ++i) {
      // One byte in four is drawn from the whole range 0 to 255, the others from the chosen list,
      // so bytes missing from that list are tried as well.
      text += static_cast<char>(coin(random) == 0 ? any_byte(random) : InterestingByte(random));
    }
    if (Written(text) != Dumped(text)) {
      ++text_mismatches;
      ADD_FAILURE() << "text " << Hex(text) << ": " << Written(text) << " vs " << Dumped(text);
    }
  }

  int double_mismatches = 0;
  // Without arguments the range is all of uint64, so the bit patterns include both signs,
  // subnormals, infinities and NaNs.
  std::uniform_int_distribution<std::uint64_t> bits;
  // Up to eleven digits scaled by 10^-30 to 10^30. The product is rounded, so 435 with exponent -2
  // lands at or right beside 4.35; both short and full-length outputs occur.
  std::uniform_int_distribution<std::int64_t> mantissa(-99999999999, 99999999999);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> unit(0.0, 1000.0);
  for (int n = 0; n < 300000 && double_mismatches < 5; ++n) {
    double value = 0;
    // Takes the three sources in turn, 100000 values each when the loop runs to its end.
    switch (n % 3) {
      case 0:
        value = std::bit_cast<double>(bits(random));
        break;  // any bit pattern
      case 1:   // decimals as people and databases write them
        value = static_cast<double>(mantissa(random)) * std::pow(10.0, exponent(random));
        break;
      default:
        value = unit(random);
        break;
    }
    if (Written(value) != Dumped(value)) {
      ++double_mismatches;
      // The bit pattern identifies the value exactly, even a NaN whose text would not tell it from
      // another.
      ADD_FAILURE() << "double " << std::bit_cast<std::uint64_t>(value) << ": " << Written(value)
                    << " vs " << Dumped(value);
    }
  }
}

// ---- Whole records ------------------------------------------------------------------------

using fw::Field;

struct Inner {
  std::int64_t id = 0;
  std::string label;
  // The order of this tuple is the order of the keys in the output. Each entry ties a JSON key to
  // a pointer to member, through which the value is read.
  static auto Fields() {
    return std::tuple{Field("id", &Inner::id, "", ""), Field("label", &Inner::label, "", "")};
  }
};
// A record with an empty field list. As a field of another record it is written as {}, while
// DataOf() gives no writer for it.
struct Nothing {
  static auto Fields() { return std::tuple{}; }
};
// Has a member for each kind of value that Tree() tells apart. zeta is declared first and alpha
// last, so a writer that sorted the keys would fail the comparison.
struct Outer {
  std::string zeta;
  Inner inner;
  std::vector<Inner> list;
  std::vector<std::string> words;
  std::map<std::string, std::string> attrs;
  std::optional<std::string> updatedAt;  // a nullable date-time
  std::optional<Inner> maybe;
  std::uint64_t points = 0;
  int channel = 0;
  double rating = 0;
  float share = 0;
  bool hot = false;
  ordered_json raw;
  nlohmann::json sorted;
  Nothing nothing;
  std::string alpha;
  static auto Fields() {
    return std::tuple{
        Field("zeta", &Outer::zeta, "", ""),       Field("inner", &Outer::inner, "", ""),
        Field("list", &Outer::list, "", ""),       Field("words", &Outer::words, "", ""),
        Field("attrs", &Outer::attrs, "", ""),     Field("updatedAt", &Outer::updatedAt, "", ""),
        Field("maybe", &Outer::maybe, "", ""),     Field("points", &Outer::points, "", ""),
        Field("channel", &Outer::channel, "", ""), Field("rating", &Outer::rating, "", ""),
        Field("share", &Outer::share, "", ""),     Field("hot", &Outer::hot, "", ""),
        Field("raw", &Outer::raw, "", ""),         Field("sorted", &Outer::sorted, "", ""),
        Field("nothing", &Outer::nothing, "", ""), Field("alpha", &Outer::alpha, "", "")};
  }
};

// The JSON tree answers were built into before they were written straight from the records
// (key order from the declaration, empty lists null, optionals null when unset).
template <class T>
ordered_json Tree(const T& value) {
  // The branch is picked at compile time from the type. What matches none of the tests (texts,
  // integers, floating-point numbers, bool) reaches the last branch and becomes a JSON scalar.
  if constexpr (std::is_same_v<T, ordered_json>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // nlohmann::json holds its keys sorted; going through text carries that order into the ordered
    // tree. 2.0 is dumped with its fraction and so stays a floating-point number.
    return ordered_json::parse(value.dump());
  } else if constexpr (fw::Record<T>) {
    // Made an object up front: with no fields nothing is assigned, and a default value would be
    // dumped as null instead of {}.
    ordered_json out = ordered_json::object();
    // The comma fold runs from left to right and ordered_json appends each new key at its end, so
    // the keys keep the order of Fields().
    std::apply([&](const auto&... decl) { ((out[decl.json] = Tree(value.*decl.member)), ...); },
               T::Fields());
    return out;
  } else if constexpr (fw::IsOptional<T>::value) {
    // Both arms must have one type, hence the explicit null value.
    return value ? Tree(*value) : ordered_json(nullptr);
  } else if constexpr (fw::IsVector<T>::value) {
    if (value.empty()) return nullptr;
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(Tree(item));
    return out;
  } else if constexpr (fw::http::detail::IsTextMap<T>::value) {
    // Unlike an empty list, an empty map stays {}. The keys come in the order of std::map: b and a
    // are written as a, b.
    ordered_json out = ordered_json::object();
    for (const auto& [key, item] : value) out[key] = item;
    return out;
  } else {
    return ordered_json(value);
  }
}

std::string WrittenRecord(const Outer& rec) {
  std::string out;
  fw::http::WriteValue(out, rec);
  return out;
}

TEST(JsonWriterTest, RecordsAreWrittenAsTheirTreeWasDumped) {
  Outer empty;
  Outer full;
  full.zeta = "z\n\"";
  // The invalid last byte checks that replacement also happens inside a nested record.
  full.inner = {7, "seven\xFF"};
  full.list = {{1, "one"}, {2, "两"}};
  full.words = {"a", ""};
  full.attrs = {{"b", "2"}, {"a", "1\t"}};
  full.updatedAt = "2025-03-07 18:05:09";
  full.maybe = Inner{3, "three"};
  full.points = std::numeric_limits<std::uint64_t>::max();
  full.channel = -2;
  full.rating = 4.35;
  // Widened to double this is 0.10000000149011612, and the tree is dumped with those digits, so
  // the writer must not shorten it to 0.1.
  full.share = 0.1F;
  full.hot = true;
  // raw must keep b before a, while sorted on the next line comes out as m before z, and b before
  // y inside m.
  full.raw = ordered_json{{"b", 1}, {"a", ordered_json::array({1.5, nullptr, "x"})}};
  full.sorted = nlohmann::json{{"z", 1}, {"m", {{"y", true}, {"b", 2.0}}}};
  full.alpha = "a";
  for (const Outer* rec : {&empty, &full}) {
    EXPECT_EQ(WrittenRecord(*rec), Dumped(Tree(*rec)));
  }
  // Spelled out because the comparison above would still pass if Tree() and the writer shared a
  // mistake, such as [] for an empty list.
  EXPECT_EQ(WrittenRecord(empty),
            R"({"zeta":"","inner":{"id":0,"label":""},"list":null,"words":null,"attrs":{},)"
            R"("updatedAt":null,"maybe":null,"points":0,"channel":0,"rating":0.0,"share":0.0,)"
            R"("hot":false,"raw":null,"sorted":null,"nothing":{},"alpha":""})");
}

TEST(JsonWriterTest, DataOfARecordWithoutFieldsIsNull) {
  EXPECT_FALSE(fw::http::DataOf(Nothing{}));
  // The Inner is a temporary, gone at the end of this statement, so the writer cannot rely on a
  // reference to it when it is called below.
  const fw::DataWriter data = fw::http::DataOf(Inner{5, "five"});
  ASSERT_TRUE(data);
  // Text already in the body must survive: the writer appends and does not overwrite.
  std::string body = "prefix:";
  data(body);
  EXPECT_EQ(body, R"(prefix:{"id":5,"label":"five"})");
}

}  // namespace
