// bench_db_direct: the database's own ceiling for the statements behind GET /category (size 20),
// GET /system/version and GET /user/info. Runs the same SQL through Connector/C prepared
// statements on `threads` connections for `seconds` and prints the rate of statement groups per
// second (one group = the statements of one request of the route). For user_info a group is the
// token check's Redis EXISTS on the revocation key, then the reader's row and the author status.
//
// For purchase a group is what POST /chapter/app/purchase does for a locked chapter not yet
// bought: the revocation lookup, the chapter, the balance and the earlier-purchase check, then
// one transaction (the reader's row locked, the two checks again, the relative deduction, the
// purchase row and the ledger row). Thread t is reader USER_ID + t and buys the chapters
// CHAPTER + t * PER, CHAPTER + t * PER + 1, ... in turn.
//
// usage: bench_db_direct category|version|user_info THREADS SECONDS [USER_ID]
//        bench_db_direct purchase THREADS SECONDS USER_ID CHAPTER PER
//        (MariaDB from MYSQL_* env, Redis from REDIS_HOST/REDIS_PORT)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "direct.h"

namespace {

using bench::Int;
using bench::Statement;

// The reader's row and the author status that GET /user/info reads, as the server sends them.
constexpr const char* kUserSql =
    "SELECT `id`, `username`, `password_hash`, `avatar`, `email`, `points`, `created_at`, "
    "`updated_at`, `deleted_at`, `background_url`, `attention_count` FROM `users` WHERE "
    "`deleted_at` IS NULL AND (`id` = ?) LIMIT 1";
constexpr const char* kAuthorSql =
    "SELECT `status` FROM `authors` WHERE `deleted_at` IS NULL AND (`user_id` = ?)";

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

int Purchase(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s purchase THREADS SECONDS USER_ID CHAPTER PER\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const long long first_user = std::atoll(argv[4]);
  const long long first_chapter = std::atoll(argv[5]);
  const long long per = std::atoll(argv[6]);
  return bench::RunGroups(
      threads, seconds, bench::Target{},
      [&](MYSQL* conn, bench::Redis& redis, int t, auto&& repeat) {
        mysql_query(conn, "SET time_zone = '+00:00'");
        Statement chapter(conn,
                          "SELECT `id`, `book_id`, `title`, `is_locked`, `required_score` FROM "
                          "`chapters` WHERE `deleted_at` IS NULL AND (`id` = ?) LIMIT 1");
        Statement balance(conn,
                          "SELECT `points` FROM `users` WHERE `deleted_at` IS NULL AND (`id` = ?) "
                          "LIMIT 1");
        Statement locked(conn,
                         "SELECT `points` FROM `users` WHERE `deleted_at` IS NULL AND (`id` = ?) "
                         "LIMIT 1 FOR UPDATE");
        Statement bought(conn,
                         "SELECT 1 FROM `user_chapter_purchases` WHERE (`user_id` = ?) AND "
                         "(`chapter_id` = ?) LIMIT 1");
        Statement deduct(conn,
                         "UPDATE `users` SET `points` = `points` - ?, `updated_at` = ? WHERE "
                         "`deleted_at` IS NULL AND (`id` = ?)");
        Statement purchase(conn,
                           "INSERT INTO `user_chapter_purchases` (`user_id`, `book_id`, "
                           "`chapter_id`, `points_used`, `purchase_time`) VALUES (?, ?, ?, ?, ?)");
        Statement ledger(conn,
                         "INSERT INTO `user_points_logs` (`user_id`, `change_type`, "
                         "`points_change`, `related_order_id`, `description`, `created_at`) "
                         "VALUES (?, 1, ?, ?, ?, ?)");
        const std::string revoked = "blacklist:bench-token-jti";
        const long long reader = first_user + t;
        long long next = first_chapter + t * per;
        repeat([&] {
          const long long id = next++;
          const std::string now = NowText();
          bool ok = redis.Exists(revoked) && chapter.Execute({Int(id)}) == 1 &&
                    balance.Execute({Int(reader)}) == 1 &&
                    bought.Execute({Int(reader), Int(id)}) == 0 &&
                    mysql_query(conn, "BEGIN") == 0 && locked.Execute({Int(reader)}) == 1 &&
                    bought.Execute({Int(reader), Int(id)}) == 0 &&
                    deduct.Execute({Int(1), bench::Text(now), Int(reader)}) == 1 &&
                    purchase.Execute({Int(reader), Int(1), Int(id), Int(1), bench::Text(now)}) == 1;
          if (ok) {
            const long long purchase_id = purchase.insert_id();
            ok = ledger.Execute({Int(reader), Int(-1), Int(purchase_id),
                                 bench::Text("购买章节：bench"), bench::Text(now)}) == 1 &&
                 mysql_query(conn, "COMMIT") == 0;
          }
          if (!ok) {
            std::fprintf(stderr, "purchase of chapter %lld by %lld failed: %s\n", id, reader,
                         mysql_error(conn));
            std::exit(1);
          }
          return true;
        });
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "purchase") return Purchase(argc, argv);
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
  return bench::RunGroups(
      threads, seconds, bench::Target{}, [&](MYSQL* conn, bench::Redis& redis, int, auto&& repeat) {
        Statement count(conn, "SELECT COUNT(1) FROM `categories` WHERE (`deleted_at` IS NULL)");
        Statement page(
            conn,
            "SELECT `id`,`name`,`channel` FROM `categories` WHERE (`deleted_at` IS NULL) "
            "LIMIT 0,20");
        Statement version(conn, "SELECT `key`,`value` FROM `system` WHERE (`key` = ?) LIMIT 1");
        Statement reader(conn, kUserSql);
        Statement author(conn, kAuthorSql);
        const std::string key = "version";
        const std::string revoked = "blacklist:bench-token-jti";
        repeat([&] {
          bool ok = false;
          if (route == "category") {
            ok = count.Execute({}) >= 0 && page.Execute({}) >= 0;
          } else if (route == "version") {
            ok = version.Execute({bench::Text(key)}) >= 0;
          } else {
            ok = redis.Exists(revoked) && reader.Execute({Int(user_id)}) >= 0 &&
                 author.Execute({Int(user_id)}) >= 0;
          }
          return ok;
        });
      });
}
