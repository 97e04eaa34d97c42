// Shared parts of the direct benchmarks: the same statements as a route, sent straight through
// Connector/C (and hiredis for the token check) on one connection per thread, counted as
// statement groups per second. Any failure ends the program: a benchmark never goes on with
// half of its work done.
#pragma once

#include <hiredis/hiredis.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

inline std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Where the statements go: MariaDB from MYSQL_*, Redis from REDIS_HOST/REDIS_PORT (the bench
// stack's exports).
struct Target {
  std::string host = Env("MYSQL_HOST", "127.0.0.1");
  int port = std::atoi(Env("MYSQL_PORT", "13306").c_str());
  std::string user = Env("MYSQL_USER", "app");
  std::string password = Env("MYSQL_PASSWORD", "");
  std::string db = Env("MYSQL_DB", "brimlet");
  std::string redis_host = Env("REDIS_HOST", "127.0.0.1");
  int redis_port = std::atoi(Env("REDIS_PORT", "16379").c_str());
};

// One Redis connection for the token check's revocation lookup.
struct Redis {
  redisContext* context = nullptr;
  Redis(const std::string& host, int port) {
    context = redisConnect(host.c_str(), port);
    if (context == nullptr || context->err != 0) {
      std::fprintf(stderr, "redis connect failed: %s\n", context ? context->errstr : "no memory");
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

// Runs `work(conn, redis, t, repeat)` on `threads` threads for `seconds`, each with a MariaDB
// connection and a Redis connection of its own, and prints the statement groups per second.
// `work` prepares its statements and then calls `repeat(group)`: `group()` runs one group's
// statements and answers whether they all succeeded; it runs until the time is up.
template <class Work>
int RunGroups(int threads, int seconds, const Target& target, Work work) {
  std::atomic<long> groups{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      mysql_thread_init();
      MYSQL* conn = mysql_init(nullptr);
      mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
      if (!mysql_real_connect(conn, target.host.c_str(), target.user.c_str(),
                              target.password.c_str(), target.db.c_str(),
                              static_cast<unsigned>(target.port), nullptr, 0)) {
        std::fprintf(stderr, "connect failed: %s\n", mysql_error(conn));
        std::exit(1);
      }
      {
        Redis redis(target.redis_host, target.redis_port);
        auto repeat = [&](auto&& group) {
          while (!stop.load(std::memory_order_relaxed)) {
            if (!group()) {
              std::fprintf(stderr, "statement failed: %s\n", mysql_error(conn));
              std::exit(1);
            }
            groups.fetch_add(1, std::memory_order_relaxed);
          }
        };
        work(conn, redis, t, repeat);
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

// One parameter of a statement: an integer or a text.
struct Param {
  long long number = 0;
  std::string text;
  bool is_text = false;
};
inline Param Int(long long v) {
  return Param{.number = v, .text = {}, .is_text = false};
}
inline Param Text(std::string v) {
  return Param{.number = 0, .text = std::move(v), .is_text = true};
}

// A prepared statement whose rows are read as text.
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

  // Executes with `params` and reads every row; answers the rows read (the rows affected for a
  // statement without a result), -1 on failure. The integer values of the result columns
  // `collect[i]` are appended to `out[i]`.
  long long Execute(std::vector<Param> params, const std::vector<int>& collect = {},
                    std::vector<std::vector<long long>>* out = nullptr) {
    std::vector<MYSQL_BIND> in(params.size());
    std::vector<unsigned long> in_lengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].is_text) {
        in_lengths[i] = params[i].text.size();
        in[i].buffer_type = MYSQL_TYPE_STRING;
        in[i].buffer = params[i].text.data();
        in[i].buffer_length = in_lengths[i];
        in[i].length = &in_lengths[i];
      } else {
        in[i].buffer_type = MYSQL_TYPE_LONGLONG;
        in[i].buffer = &params[i].number;
      }
    }
    if (!in.empty() && mysql_stmt_bind_param(stmt_, in.data()) != 0) return -1;
    if (mysql_stmt_execute(stmt_) != 0) return -1;
    const unsigned int fields = mysql_stmt_field_count(stmt_);
    if (fields == 0) return static_cast<long long>(mysql_stmt_affected_rows(stmt_));
    std::vector<MYSQL_BIND> binds(fields);
    std::vector<std::vector<char>> buffers(fields, std::vector<char>(2048));
    std::vector<unsigned long> lengths(fields);
    for (unsigned int i = 0; i < fields; ++i) {
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = buffers[i].size();
      binds[i].length = &lengths[i];
    }
    if (mysql_stmt_bind_result(stmt_, binds.data()) != 0) return -1;
    if (mysql_stmt_store_result(stmt_) != 0) return -1;
    long long rows = 0;
    while (true) {
      const int rc = mysql_stmt_fetch(stmt_);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) return -1;
      ++rows;
      for (std::size_t k = 0; out != nullptr && k < collect.size(); ++k) {
        const auto i = static_cast<std::size_t>(collect[k]);
        (*out)[k].push_back(std::atoll(std::string(buffers[i].data(), lengths[i]).c_str()));
      }
    }
    mysql_stmt_free_result(stmt_);
    return rows;
  }
  // The same with integer parameters; answers whether it succeeded.
  bool Run(const std::vector<long long>& params, const std::vector<int>& collect = {},
           std::vector<std::vector<long long>>* out = nullptr) {
    std::vector<Param> values;
    values.reserve(params.size());
    for (long long v : params) values.push_back(Int(v));
    return Execute(std::move(values), collect, out) >= 0;
  }
  // The id the last INSERT assigned.
  [[nodiscard]] long long insert_id() const {
    return static_cast<long long>(mysql_stmt_insert_id(stmt_));
  }

 private:
  MYSQL_STMT* stmt_;
};

// The keys once each, in order (the IN list of a page's relation).
inline std::vector<long long> Distinct(std::vector<long long> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

inline std::string Marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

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

}  // namespace bench
