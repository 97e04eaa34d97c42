// bench_chapter_list_direct: the database's own ceiling for the statements behind
// GET /chapter/app/list?bookId=BOOK_ID&page=1&size=20&isDesc=true (a page of one book's chapters,
// highest `sort` first). Runs the same SQL through Connector/C prepared statements on `threads`
// connections for `seconds` and prints the rate of statement groups per second (one group = the
// statements of one request). With USER_ID (signed in), a group also checks the token's
// revocation key in Redis and reads the reader's read records and purchases of the page's
// chapters.
//
// usage: bench_chapter_list_direct THREADS SECONDS BOOK_ID [USER_ID]
//        (MariaDB from MYSQL_* env, Redis from REDIS_HOST/REDIS_PORT)
#include <hiredis/hiredis.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// A prepared statement with integer parameters whose rows are read as text; `column` names
// the result column whose values Run collects.
class Statement {
 public:
  Statement(MYSQL* conn, const std::string& sql) : stmt_(mysql_stmt_init(conn)) {
    if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) {
      std::fprintf(stderr, "prepare failed: %s\n", mysql_stmt_error(stmt_));
      std::exit(1);
    }
  }
  ~Statement() { mysql_stmt_close(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Executes with `params` and reads every row; the integer values of the result columns
  // `collect[i]` are appended to `out[i]`.
  bool Run(const std::vector<long long>& params, const std::vector<int>& collect = {},
           std::vector<std::vector<long long>>* out = nullptr) {
    std::vector<MYSQL_BIND> in(params.size());
    std::vector<long long> values = params;
    for (std::size_t i = 0; i < values.size(); ++i) {
      in[i].buffer_type = MYSQL_TYPE_LONGLONG;
      in[i].buffer = &values[i];
    }
    if (!in.empty() && mysql_stmt_bind_param(stmt_, in.data()) != 0) return false;
    if (mysql_stmt_execute(stmt_) != 0) return false;
    const unsigned int fields = mysql_stmt_field_count(stmt_);
    std::vector<MYSQL_BIND> binds(fields);
    std::vector<std::vector<char>> buffers(fields, std::vector<char>(2048));
    std::vector<unsigned long> lengths(fields);
    for (unsigned int i = 0; i < fields; ++i) {
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = buffers[i].size();
      binds[i].length = &lengths[i];
    }
    if (fields > 0 && mysql_stmt_bind_result(stmt_, binds.data()) != 0) return false;
    if (mysql_stmt_store_result(stmt_) != 0) return false;
    while (true) {
      const int rc = mysql_stmt_fetch(stmt_);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) return false;
      for (std::size_t k = 0; out != nullptr && k < collect.size(); ++k) {
        const auto i = static_cast<std::size_t>(collect[k]);
        (*out)[k].push_back(std::atoll(std::string(buffers[i].data(), lengths[i]).c_str()));
      }
    }
    mysql_stmt_free_result(stmt_);
    return true;
  }

 private:
  MYSQL_STMT* stmt_;
};

std::string Marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

// The statements the server sends, in its own text.
constexpr const char* kCountSql =
    "SELECT COUNT(1) FROM `chapters` WHERE `deleted_at` IS NULL AND (`book_id` = ?)";
constexpr const char* kPageSql =
    "SELECT `id`, `title`, `word_count`, `sort`, `is_locked`, `required_score`, `updated_at` "
    "FROM `chapters` WHERE `deleted_at` IS NULL AND (`book_id` = ?) ORDER BY `sort` DESC "
    "LIMIT ?, ?";

// Statements whose IN list has as many marks as keys, prepared once per length.
class InStatements {
 public:
  InStatements(MYSQL* conn, std::string head, std::string tail)
      : conn_(conn), head_(std::move(head)), tail_(std::move(tail)) {}
  Statement& For(std::size_t n) {
    auto& slot = by_size_[n];
    if (!slot) slot = std::make_unique<Statement>(conn_, head_ + Marks(n) + tail_);
    return *slot;
  }

 private:
  MYSQL* conn_;
  std::string head_, tail_;
  std::map<std::size_t, std::unique_ptr<Statement>> by_size_;
};

struct Redis {
  redisContext* context = nullptr;
  Redis(const std::string& host, int port) {
    context = redisConnect(host.c_str(), port);
    if (context == nullptr || context->err != 0) {
      std::fprintf(stderr, "redis connect failed\n");
      std::exit(1);
    }
  }
  ~Redis() { redisFree(context); }
  Redis(const Redis&) = delete;
  Redis& operator=(const Redis&) = delete;
  bool Exists(const std::string& key) {
    const char* argv[] = {"EXISTS", key.c_str()};
    const size_t lengths[] = {6, key.size()};
    auto* reply = static_cast<redisReply*>(redisCommandArgv(context, 2, argv, lengths));
    if (reply == nullptr) return false;
    const bool ok = reply->type == REDIS_REPLY_INTEGER;
    freeReplyObject(reply);
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS BOOK_ID [USER_ID]\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const long long book_id = std::atoll(argv[3]);
  const long long user_id = argc == 5 ? std::atoll(argv[4]) : 0;
  const std::string host = Env("MYSQL_HOST", "127.0.0.1");
  const int port = std::atoi(Env("MYSQL_PORT", "13306").c_str());
  const std::string user = Env("MYSQL_USER", "app");
  const std::string password = Env("MYSQL_PASSWORD", "");
  const std::string db = Env("MYSQL_DB", "brimlet");
  const std::string redis_host = Env("REDIS_HOST", "127.0.0.1");
  const int redis_port = std::atoi(Env("REDIS_PORT", "16379").c_str());

  std::atomic<long> groups{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      mysql_thread_init();
      MYSQL* conn = mysql_init(nullptr);
      mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
      if (!mysql_real_connect(conn, host.c_str(), user.c_str(), password.c_str(), db.c_str(),
                              static_cast<unsigned>(port), nullptr, 0)) {
        std::fprintf(stderr, "connect failed: %s\n", mysql_error(conn));
        std::exit(1);
      }
      {
        Statement count(conn, kCountSql);
        Statement page(conn, kPageSql);
        InStatements reads(conn,
                           "SELECT `chapter_id`, `read_at` FROM `user_read_records` WHERE "
                           "`user_id` = ? AND `chapter_id` IN (",
                           ")");
        InStatements purchases(conn,
                               "SELECT `chapter_id` FROM `user_chapter_purchases` WHERE "
                               "`user_id` = ? AND `chapter_id` IN (",
                               ")");
        Redis redis(redis_host, redis_port);
        const std::string revoked = "blacklist:bench-token-jti";
        while (!stop.load(std::memory_order_relaxed)) {
          // The count and the page, then (signed in, the page not empty) the reader's read
          // records and purchases of the page's chapters.
          std::vector<std::vector<long long>> keys(1);
          bool ok = (user_id == 0 || redis.Exists(revoked)) && count.Run({book_id}) &&
                    page.Run({book_id, 0, 20}, {0}, &keys);
          if (ok && user_id != 0 && !keys[0].empty()) {
            std::vector<long long> params{user_id};
            params.insert(params.end(), keys[0].begin(), keys[0].end());
            ok = reads.For(keys[0].size()).Run(params) && purchases.For(keys[0].size()).Run(params);
          }
          if (!ok) {
            std::fprintf(stderr, "statement failed: %s\n", mysql_error(conn));
            std::exit(1);
          }
          groups.fetch_add(1, std::memory_order_relaxed);
        }
      }
      mysql_close(conn);
      mysql_thread_end();
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& w : workers) w.join();
  std::printf("%.1f\n", static_cast<double>(groups.load()) / seconds);
  return 0;
}
