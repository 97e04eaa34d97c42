// Redis killed and started again, as a deploy, a crash or a power cut of both Redis nodes does
// it: the test stack's Redis and its replica are killed with SIGKILL and started again by the
// stack's own script (REDIS_START_CMD), with the append-only file every Redis of the stack keeps.
// A logged-out token and the tokens of a deleted account stay refused, a token nobody revoked
// still works, and the catalogue lists a server keeps stay exact: a generation moved just
// before the kill is still moved after it. A Redis that lost its data altogether (a new node,
// its file deleted) is taken for "everything changed": lists read before it are not served.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

namespace fs = std::filesystem;

// The folders of the stack's Redis and of its replica (scripts/stack: $STACK_DIR/redis and
// $STACK_DIR/redis/replica), those that exist.
std::vector<fs::path> RedisDirs() {
  std::vector<fs::path> dirs;
  const fs::path primary = fs::path(Env("STACK_DIR")) / "redis";
  for (const fs::path& dir : {primary / "replica", primary}) {
    if (fs::exists(dir / "redis.pid")) dirs.push_back(dir);
  }
  return dirs;
}

// The output of one redis-cli command on the test Redis.
std::string Cli(const std::string& words) {
  const std::string command = "redis-cli -h " + Env("REDIS_HOST", "127.0.0.1") + " -p " +
                              Env("REDIS_PORT", "26379") + " " + words + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(") ");
  return close == std::string::npos || text.compare(close + 2, 1, "Z") != 0;  // not a zombie
}

// SIGKILL to the replica and the primary; with `wipe` their data goes too (a fresh Redis). Then
// the stack starts both again; answers whether it did.
bool KillAndStart(bool wipe) {
  const std::string start = Env("REDIS_START_CMD");
  if (start.empty()) {
    ADD_FAILURE() << "REDIS_START_CMD is not set (eval \"$(scripts/stack env)\")";
    return false;
  }
  const auto dirs = RedisDirs();
  EXPECT_FALSE(dirs.empty()) << "no Redis pid file under $STACK_DIR/redis";
  for (const fs::path& dir : dirs) {
    std::ifstream in(dir / "redis.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 0) continue;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    for (int i = 0; i < 100 && Running(static_cast<pid_t>(pid)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(Running(static_cast<pid_t>(pid))) << dir;
    if (wipe) {
      fs::remove_all(dir / "appendonlydir");
      fs::remove(dir / "dump.rdb");
    }
  }
  return std::system((start + " >/dev/null 2>&1").c_str()) == 0;
}

// The value of one INFO field of the test Redis ("" when absent).
std::string InfoField(const std::string& section, const std::string& field) {
  const std::string info = Cli("info " + section);
  const auto at = info.find(field + ":");
  if (at == std::string::npos) return "";
  const auto begin = at + field.size() + 1;
  return info.substr(begin, info.find_first_of("\r\n", begin) - begin);
}

// Everything Redis answered is in its append-only file (not necessarily on disk yet, which a
// kill does not need): the file is written as commands are answered, unless a slow flush of
// the disk held the writes back.
void ExpectWrittenOut() {
  ASSERT_EQ(InfoField("persistence", "aof_enabled"), "1")
      << "the test Redis keeps no append-only file (scripts/stack, REDIS_PERSISTENCE)";
  for (int i = 0; i < 60 && InfoField("persistence", "aof_buffer_length") != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(InfoField("persistence", "aof_buffer_length"), "0");
}

class RedisRestartTest : public ::testing::Test {
 protected:
  // A server whose kept values live long (they go only when a generation moves), and one
  // without the cache: the database's answer.
  static void SetUpTestSuite() {
    cached_ = StartApp(TestLimits() + "cache:\n  maxAgeMs: 600000\n").release();
    plain_ = StartApp(TestLimits() + "cache:\n  maxBytes: 0\n").release();
  }
  static void TearDownTestSuite() {
    for (cmd::App* app : {cached_, plain_}) {
      if (app != nullptr) app->Stop();
      delete app;
    }
    cached_ = plain_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(cached_, nullptr);
    ASSERT_NE(plain_, nullptr);
    if (Env("STACK_DIR").empty())
      GTEST_SKIP() << "STACK_DIR is not set (eval \"$(scripts/stack env)\")";
    ClearCatalogue();
    Exec("DELETE FROM categories WHERE name = 'restart-category'");
    category_ = Insert(
        "INSERT INTO categories (name, channel, created_at, updated_at) "
        "VALUES ('restart-category', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())");
    author_ = AuthorAccount("restart-author@example.com");
    for (int i = 0; i < 3; ++i) {
      book_ = MakeBook(author_.author_id, "restart-book-" + std::to_string(i), category_);
    }
    for (int sort = 1; sort <= 3; ++sort) {
      Exec(
          "INSERT INTO chapters (book_id, title, content, sort, created_at, updated_at) "
          "VALUES (?, ?, 'text', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
          {book_, "chapter-" + std::to_string(sort), std::int64_t{sort}});
    }
  }

  std::vector<std::string> Lists() const {
    return {"/book/app/list?page=1&size=20&sort=id%20asc",
            "/book/app/list?page=1&size=20&sort=id%20asc&categoryId=" + std::to_string(category_),
            "/chapter/app/list?bookId=" + std::to_string(book_) + "&page=1&size=20"};
  }

  static nlohmann::json Data(const cmd::App& app, const std::string& path) {
    auto answer = test_support::HttpClient(app.port()).Get(path).json;
    EXPECT_EQ(answer["code"], 0) << path << ": " << answer.dump();
    return answer["data"];
  }

  // Every list, asked often enough for each event loop of the cached server to answer it,
  // against the server without the cache; answers the count of answers that differed.
  int Stale() const {
    int stale = 0;
    for (const std::string& path : Lists()) {
      const nlohmann::json want = Data(*plain_, path);
      for (int i = 0; i < 8; ++i) {
        if (Data(*cached_, path) != want) ++stale;
      }
    }
    return stale;
  }

  // A book written behind the server: the generations do not move.
  void BookBehindTheServer(const std::string& title) const {
    auto done = State().database->Execute(
        "INSERT INTO books (author_id, category_id, title, created_at, updated_at) "
        "VALUES (?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {author_.author_id, category_, title});
    ASSERT_TRUE(done.has_value()) << done.error().What();
  }

  static cmd::App* cached_;
  static cmd::App* plain_;
  std::int64_t category_ = 0;
  std::int64_t book_ = 0;
  SignedInAuthor author_;
};

cmd::App* RedisRestartTest::cached_ = nullptr;
cmd::App* RedisRestartTest::plain_ = nullptr;

TEST_F(RedisRestartTest, RevocationsAndGenerationsSurviveAKill) {
  const std::string out = ReaderToken("restart-out@example.com");
  const std::string kept = ReaderToken("restart-kept@example.com");
  RegisterReader("restart-gone@example.com");
  const std::string gone = ReaderToken("restart-gone@example.com");
  const std::string gone_too = ReaderToken("restart-gone@example.com");
  ASSERT_EQ(Client().Post("/user/logout", nlohmann::json::object(), Bearer(out)).json["code"], 0);
  ASSERT_EQ(Client().Post("/user/delete", {{"password", kPassword}}, Bearer(gone)).json["code"], 0);
  EXPECT_EQ(Stale(), 0);  // the lists are kept now
  // A write the cached server has not seen yet: only its generation move tells it.
  MakeBook(author_.author_id, "restart-book-late", category_);
  ExpectWrittenOut();

  ASSERT_TRUE(KillAndStart(false));

  for (const std::string& token : {out, gone, gone_too}) {
    auto res = Client().Get("/user/info", Bearer(token));
    EXPECT_EQ(res.json["code"], 3) << res.body;
    EXPECT_EQ(res.json["message"], "Token has expired");
    EXPECT_EQ(
        test_support::HttpClient(cached_->port()).Get("/user/info", Bearer(token)).json["code"], 3);
  }
  EXPECT_EQ(Client().Get("/user/info", Bearer(kept)).json["code"], 0);
  EXPECT_EQ(Stale(), 0) << "lists kept before the kill served after a write they do not hold";
  // Writes after the restart move the generations on as before.
  MakeBook(author_.author_id, "restart-book-after", category_);
  EXPECT_EQ(Stale(), 0);
}

TEST_F(RedisRestartTest, AFreshRedisIsTakenForEverythingChanged) {
  EXPECT_EQ(Stale(), 0);  // the lists are kept now
  BookBehindTheServer("restart-book-behind");
  // Kept values are served while the generations stand (this server keeps them ten minutes).
  EXPECT_GT(Stale(), 0) << "the cached server did not serve its kept lists";

  ASSERT_TRUE(KillAndStart(true));
  EXPECT_EQ(InfoField("keyspace", "db0"), "");  // nothing left

  EXPECT_EQ(Stale(), 0) << "lists kept before Redis lost its data were served after it";
  CatalogueWritten();
}

}  // namespace
}  // namespace api_test
