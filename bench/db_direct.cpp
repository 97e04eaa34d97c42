// bench_db_direct: the database's own ceiling for the statements behind GET /category (size 20)
// and GET /system/version. Runs the same SQL through Connector/C prepared statements on
// `threads` connections for `seconds` and prints the rate of statement groups per second (one
// group = the statements of one request of the route).
//
// usage: bench_db_direct category|version THREADS SECONDS   (connection from MYSQL_* env)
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

  // Executes with an optional text parameter and reads every row.
  bool Run(const std::string* text_param) {
    MYSQL_BIND param{};
    unsigned long length = 0;
    if (text_param) {
      length = text_param->size();
      param.buffer_type = MYSQL_TYPE_STRING;
      param.buffer = const_cast<char*>(text_param->data());
      param.buffer_length = length;
      param.length = &length;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s category|version THREADS SECONDS\n", argv[0]);
    return 2;
  }
  const std::string route = argv[1];
  const int threads = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const std::string host = Env("MYSQL_HOST", "127.0.0.1");
  const int port = std::atoi(Env("MYSQL_PORT", "13306").c_str());
  const std::string user = Env("MYSQL_USER", "app");
  const std::string password = Env("MYSQL_PASSWORD", "");
  const std::string db = Env("MYSQL_DB", "brimlet");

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
        const std::string key = "version";
        while (!stop.load(std::memory_order_relaxed)) {
          bool ok =
              route == "category" ? (count.Run(nullptr) && page.Run(nullptr)) : version.Run(&key);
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
