// bench_db_direct: the database's own ceiling for the statements behind GET /category (size 20),
// GET /system/version and GET /user/info. Runs the same SQL through Connector/C prepared
// statements on `threads` connections for `seconds` and prints the rate of statement groups per
// second (one group = the statements of one request of the route). For user_info a group is the
// token check's Redis EXISTS on the revocation key, then the reader's row and the author status.
//
// usage: bench_db_direct category|version|user_info THREADS SECONDS [USER_ID]
//        (MariaDB from MYSQL_* env, Redis from REDIS_HOST/REDIS_PORT)
#include <hiredis/hiredis.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Statement {
  MYSQL_STMT* stmt = nullptr;
  explicit Statement(MYSQL* conn, const char* sql) {
    stmt = mysql_stmt_init(conn);
    if (mysql_stmt_prepare(stmt, sql, std::strlen(sql)) != 0) {
      std::fprintf(stderr, "prepare failed: %s\n", mysql_stmt_error(stmt));
      std::exit(1);
    }
  }
  ~Statement() { mysql_stmt_close(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Executes with an optional text or integer parameter and reads every row.
  bool Run(const std::string* text_param, const long long* int_param = nullptr) {
    MYSQL_BIND param{};
    unsigned long length = 0;
    long long number = 0;
    if (text_param) {
      length = text_param->size();
      param.buffer_type = MYSQL_TYPE_STRING;
      param.buffer = const_cast<char*>(text_param->data());
      param.buffer_length = length;
      param.length = &length;
      if (mysql_stmt_bind_param(stmt, &param) != 0) return false;
    } else if (int_param) {
      number = *int_param;
      param.buffer_type = MYSQL_TYPE_LONGLONG;
      param.buffer = &number;
      if (mysql_stmt_bind_param(stmt, &param) != 0) return false;
    }
    if (mysql_stmt_execute(stmt) != 0) return false;
    unsigned int fields = mysql_stmt_field_count(stmt);
    std::vector<MYSQL_BIND> binds(fields);
    std::vector<std::vector<char>> buffers(fields, std::vector<char>(1024));
    std::vector<unsigned long> lengths(fields);
    for (unsigned int i = 0; i < fields; ++i) {
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = buffers[i].size();
      binds[i].length = &lengths[i];
    }
    if (fields > 0 && mysql_stmt_bind_result(stmt, binds.data()) != 0) return false;
    if (mysql_stmt_store_result(stmt) != 0) return false;
    while (true) {
      int rc = mysql_stmt_fetch(stmt);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) return false;
    }
    mysql_stmt_free_result(stmt);
    return true;
  }
};

// The reader's row and the author status that GET /user/info reads, as the server sends them.
constexpr const char* kUserSql =
    "SELECT `id`, `username`, `password_hash`, `avatar`, `email`, `points`, `created_at`, "
    "`updated_at`, `deleted_at`, `background_url`, `attention_count` FROM `users` WHERE "
    "`deleted_at` IS NULL AND (`id` = ?) LIMIT 1";
constexpr const char* kAuthorSql =
    "SELECT `status` FROM `authors` WHERE `deleted_at` IS NULL AND (`user_id` = ?)";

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s category|version|user_info THREADS SECONDS [USER_ID]\n",
                 argv[0]);
    return 2;
  }
  const std::string route = argv[1];
  if (route != "category" && route != "version" && route != "user_info") {
    std::fprintf(stderr, "unknown route %s\n", route.c_str());
    return 2;
  }
  const int threads = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const long long user_id = argc == 5 ? std::atoll(argv[4]) : 1;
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
        Statement count(conn, "SELECT COUNT(1) FROM `categories` WHERE (`deleted_at` IS NULL)");
        Statement page(
            conn,
            "SELECT `id`,`name`,`channel` FROM `categories` WHERE (`deleted_at` IS NULL) "
            "LIMIT 0,20");
        Statement version(conn, "SELECT `key`,`value` FROM `system` WHERE (`key` = ?) LIMIT 1");
        Statement reader(conn, kUserSql);
        Statement author(conn, kAuthorSql);
        Redis redis(redis_host, redis_port);
        const std::string key = "version";
        const std::string revoked = "blacklist:bench-token-jti";
        while (!stop.load(std::memory_order_relaxed)) {
          bool ok = false;
          if (route == "category") {
            ok = count.Run(nullptr) && page.Run(nullptr);
          } else if (route == "version") {
            ok = version.Run(&key);
          } else {
            ok = redis.Exists(revoked) && reader.Run(nullptr, &user_id) &&
                 author.Run(nullptr, &user_id);
          }
          if (!ok) {
            std::fprintf(stderr, "statement failed\n");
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
