// bcrypt password hashes through libxcrypt.
#include <gtest/gtest.h>

#include "utility/password/password.h"

namespace {

// Checks password hashing by round trip, against hashes made elsewhere and against malformed ones.
// Hash returns a result that may carry an error, while Verify answers with a plain bool, so an
// unusable hash is simply a mismatch.
TEST(PasswordTest, HashIsSaltedBcryptOfCostTenAndVerifies) {
  auto first = password::Hash("s3cret-Pass");
  auto second = password::Hash("s3cret-Pass");
  ASSERT_TRUE(first.has_value()) << first.error().What();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(first->starts_with("$2b$10$")) << *first;
  EXPECT_EQ(first->size(), 60u);
  EXPECT_NE(*first, *second);  // a fresh salt each time
  EXPECT_TRUE(password::Verify("s3cret-Pass", *first));
  EXPECT_TRUE(password::Verify("s3cret-Pass", *second));
  EXPECT_FALSE(password::Verify("s3cret-pass", *first));
  EXPECT_FALSE(password::Verify("", *first));
}

// Hashes written by other bcrypt implementations, under each of the three prefixes.
TEST(PasswordTest, ForeignHashesVerify) {
  struct Case {
    const char* plain;
    const char* hash;
  };
  // The three "U*U" hashes differ only in their prefix. Their cost is 05, so Verify has to take
  // the cost from the hash and not assume the ten that Hash uses.
  const Case cases[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
      {"U*U", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    EXPECT_TRUE(password::Verify(c.plain, c.hash));
    // This password begins with both plain texts above, so a comparison that stopped early would
    // be caught.
    EXPECT_FALSE(password::Verify("U*U*U", c.hash));
  }
}

TEST(PasswordTest, MalformedHashesNeverMatch) {
  const auto good = *password::Hash("pw");
  // The last entry is given its length so that the zero byte stays part of the string.
  const std::string cases[] = {
      "",
      "pw",
      "$2b$10$",
      good.substr(0, 40),                                              // cut short
      "$1$saltsalt$abcdefghijklmnopqrstuv",                            // MD5-crypt, not bcrypt
      "$2x$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // buggy-variant prefix
      std::string("pw\0", 3),
  };
  for (const auto& hash : cases) {
    SCOPED_TRACE(hash);
    EXPECT_FALSE(password::Verify("pw", hash));
  }
  // The length 4 keeps the "x" behind the zero byte. Read as a C string this would be just "pw"
  // and would match the good hash.
  EXPECT_FALSE(password::Verify(std::string("pw\0x", 4), good));
}

}  // namespace
