// bench_page_depth_direct: the database's own rate for one page of the reader's book list (all
// live books, newest first, 20 rows with their authors and categories; no count, which the
// server keeps) at a given page, read either with a plain OFFSET or as the server reads it: the
// page's ids through the index first, then their rows (deferred join). Page 1 against page 500
// shows what the depth of a page costs each way.
//
// usage: bench_page_depth_direct THREADS SECONDS PAGE plain|deferred [CATEGORY_ID]
//        (MariaDB from MYSQL_* env)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "direct.h"

namespace {

using bench::Distinct;
using bench::InStatements;
using bench::Statement;

constexpr const char* kColumns =
    "`id`, `cover_url`, `rating`, `title`, `description`, `author_id`, `is_featured`, "
    "`language`, `category_id`, `status`, `words_count`, `chapters_count`, `read_count`, "
    "`current_readers`, `tags`, `is_recommended`, `is_hot`, `created_at`, `updated_at`";

std::string Where(long long category) {
  return category > 0 ? " WHERE `deleted_at` IS NULL AND (`category_id` = ?)"
                      : " WHERE `deleted_at` IS NULL";
}

std::string PlainSql(long long category) {
  return std::string("SELECT ") + kColumns + " FROM `books`" + Where(category) +
         " ORDER BY `created_at` DESC LIMIT ?, ?";
}

std::string DeferredSql(long long category) {
  return std::string("SELECT ") + kColumns + " FROM `books` JOIN (SELECT `id` FROM `books`" +
         Where(category) +
         " ORDER BY `created_at` DESC LIMIT ?, ?) AS `page` USING (`id`) ORDER BY `created_at` "
         "DESC";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS PAGE plain|deferred [CATEGORY_ID]\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const long long page = std::max(1LL, std::atoll(argv[3]));
  const bool deferred = std::strcmp(argv[4], "deferred") == 0;
  const long long category = argc == 6 ? std::atoll(argv[5]) : 0;
  const std::string sql = deferred ? DeferredSql(category) : PlainSql(category);
  return bench::RunGroups(
      threads, seconds, bench::Target{}, [&](MYSQL* conn, bench::Redis&, int, auto&& repeat) {
        Statement rows(conn, sql);
        InStatements authors(conn,
                             "SELECT `id`, `pen_name`, `bio`, `status`, `user_id` FROM `authors` "
                             "WHERE `deleted_at` IS NULL AND (`id` IN (",
                             "))");
        InStatements categories(conn,
                                "SELECT `id`, `name`, `channel` FROM `categories` WHERE "
                                "`deleted_at` IS NULL AND (`id` IN (",
                                "))");
        repeat([&] {
          std::vector<std::vector<long long>> keys(2);
          std::vector<long long> params;
          if (category > 0) params.push_back(category);
          params.push_back((page - 1) * 20);
          params.push_back(20);
          bool ok = rows.Run(params, {5, 8}, &keys);
          const auto author_ids = Distinct(keys[0]);
          const auto category_ids = Distinct(keys[1]);
          ok = ok && (author_ids.empty() || authors.For(author_ids.size()).Run(author_ids)) &&
               (category_ids.empty() || categories.For(category_ids.size()).Run(category_ids));
          return ok;
        });
      });
}
