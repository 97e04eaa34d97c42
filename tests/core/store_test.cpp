// The process-wide store of kept values (fw::cache::Store) on its own: what finds a value, the
// bound of its bytes under many keys, and the admission rule that keeps values asked for once
// from pushing out the values asked for again and again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/cache/store.h"

namespace {

using fw::cache::Stamp;
using fw::cache::Store;
using fw::cache::StoreSettings;

constexpr Stamp kStamp{7, 0, 0, 0};

// The value of `key` through the store, made as `text` when missing; counts the makings.
std::shared_ptr<const std::string> Ask(Store& store, const std::string& key,
                                       const std::string& text, int* made = nullptr,
                                       const Stamp& stamp = kStamp) {
  auto got = store.Get<std::string>(
      key, stamp,
      [&]() -> fw::Result<std::string> {
        if (made != nullptr) ++*made;
        return text;
      },
      [] { return true; });
  EXPECT_TRUE(got.has_value());
  return got.value_or(nullptr);
}

TEST(StoreTest, AValueIsFoundByItsKeyStampAndTypeUntilItsAgeEnds) {
  Store store(StoreSettings{.max_bytes = 1 << 20, .max_age = std::chrono::seconds(60)});
  Ask(store, "k", "v");
  EXPECT_NE(store.Find<std::string>("k", kStamp), nullptr);
  EXPECT_EQ(store.Find<std::string>("k", Stamp{8, 0, 0, 0}), nullptr);  // another stamp
  EXPECT_EQ(store.Find<std::int64_t>("k", kStamp), nullptr);            // another type
  EXPECT_EQ(store.Find<std::string>("other", kStamp), nullptr);
  // Dropped by its stamp.
  EXPECT_EQ(store.EraseIf([](const Stamp& s) { return s[0] < 7; }), 0u);
  EXPECT_EQ(store.EraseIf([](const Stamp& s) { return s[0] == 7; }), 1u);
  EXPECT_EQ(store.Find<std::string>("k", kStamp), nullptr);

  Store short_lived(StoreSettings{.max_bytes = 1 << 20, .max_age = std::chrono::milliseconds(1)});
  Ask(short_lived, "k", "v");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(short_lived.Find<std::string>("k", kStamp), nullptr);

  // A value whose maker says the data changed meanwhile is handed out, not kept.
  auto got = store.Get<std::string>(
      "changed", kStamp, []() -> fw::Result<std::string> { return std::string("v"); },
      [] { return false; });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, "v");
  EXPECT_EQ(store.Find<std::string>("changed", kStamp), nullptr);
}

TEST(StoreTest, ManyKeysOfManySizesStayWithinTheBound) {
  constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;
  Store store(StoreSettings{.max_bytes = kMaxBytes, .max_age = std::chrono::seconds(60)});
  EXPECT_EQ(store.shards(), 8u);  // 256 KiB each
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> size(16, 40000);
  for (int i = 0; i < 4000; ++i) {
    const std::string key = "key-" + std::to_string(i);
    const std::string text(size(random), 'x');
    // Twice: the second read of a key may push others out.
    Ask(store, key, text);
    Ask(store, key, text);
    if (i % 50 == 0) {
      ASSERT_LE(store.Figures().bytes, kMaxBytes) << "after " << i << " keys";
    }
  }
  const auto figures = store.Figures();
  EXPECT_LE(figures.bytes, kMaxBytes);
  EXPECT_GT(figures.bytes, kMaxBytes / 2);
  EXPECT_LT(figures.values, 4000u);
  EXPECT_GT(figures.evicted, 0u);
  // Values above an eighth of a shard are never kept.
  Ask(store, "huge", std::string(64 * 1024, 'h'));
  Ask(store, "huge", std::string(64 * 1024, 'h'));
  EXPECT_EQ(store.Find<std::string>("huge", kStamp), nullptr);
}

TEST(StoreTest, ValuesAskedForOnceDoNotPushOutTheOnesAskedForAgain) {
  // One shard: every key competes for the same room.
  Store store(StoreSettings{.max_bytes = 256 * 1024, .max_age = std::chrono::seconds(60)});
  ASSERT_EQ(store.shards(), 1u);
  const std::string text(2000, 'v');
  auto name = [](const char* kind, int i) { return std::string(kind) + std::to_string(i); };
  // Filled while there is room: every value read is kept, until one does not fit.
  int hot = 0;
  while (store.Figures().refused == 0) {
    Ask(store, name("hot-", hot), text);
    ++hot;
  }
  const int kept = hot - 1;  // the last one was refused
  ASSERT_GT(kept, 50);
  ASSERT_EQ(store.Figures().values, static_cast<std::size_t>(kept));
  // The kept values are asked for again: found, nothing made.
  int made = 0;
  for (int i = 0; i < kept; ++i) Ask(store, name("hot-", i), text, &made);
  EXPECT_EQ(made, 0);

  // Values asked for once are read and handed out, and push nothing out.
  for (int i = 0; i < 50; ++i) Ask(store, name("once-", i), text, &made);
  EXPECT_EQ(made, 50);
  EXPECT_EQ(store.Figures().evicted, 0u);
  for (int i = 0; i < kept; ++i) {
    EXPECT_NE(store.Find<std::string>(name("hot-", i), kStamp), nullptr) << i;
  }

  // Asked for a second time, one is kept in place of the least recently used value.
  Ask(store, name("once-", 7), text);
  EXPECT_NE(store.Find<std::string>(name("once-", 7), kStamp), nullptr);
  EXPECT_EQ(store.Figures().evicted, 1u);
  EXPECT_EQ(store.Find<std::string>(name("hot-", 0), kStamp), nullptr);
  // The value pushed out is kept again at its next read: its key is remembered.
  Ask(store, name("hot-", 0), text);
  EXPECT_NE(store.Find<std::string>(name("hot-", 0), kStamp), nullptr);
  EXPECT_LE(store.Figures().bytes, 256u * 1024);
}

}  // namespace
