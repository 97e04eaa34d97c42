// bench_search_direct: the database's own rate for a title search of the reader's book list
// (the count, then the first 20 books with their authors and categories), sent straight through
// Connector/C on one connection per thread. `scan` sends the statements of the LIKE scan (what
// the Go peer and a plain implementation send: every live title compared); `index` sends the
// server's, with the gram conditions of framework/db/text_index.h. The texts come from a file,
// one per line, taken in turn from a place of each thread's own.
//
// usage: bench_search_direct THREADS SECONDS TEXTS_FILE scan|index   (MariaDB from MYSQL_* env)
// prints: groups per second; then "p50_ms P p99_ms Q" (a group's time in milliseconds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "direct.h"
#include "framework/db/text_index.h"

namespace {

using bench::Distinct;
using bench::InStatements;
using bench::Param;
using bench::Statement;

constexpr const char* kColumns =
    "`id`, `cover_url`, `rating`, `title`, `description`, `author_id`, `is_featured`, "
    "`language`, `category_id`, `status`, `words_count`, `chapters_count`, `read_count`, "
    "`current_readers`, `tags`, `is_recommended`, `is_hot`, `created_at`, `updated_at`";

// The conditions of a search for `text` through the grams `chosen`, and their values.
std::string Where(const std::string& text, const std::vector<std::string>& chosen,
                  std::vector<Param>& args) {
  std::string where = " WHERE `deleted_at` IS NULL AND (";
  for (const auto& gram : chosen) {
    where += "`id` IN (SELECT `book_id` FROM `book_title_grams` WHERE `gram` = ?) AND ";
    args.push_back(bench::Text(gram));
  }
  args.push_back(bench::Text("%" + text + "%"));
  return where + "`title` LIKE ?)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS TEXTS_FILE scan|index\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const bool indexed = std::strcmp(argv[4], "index") == 0;
  std::vector<std::string> texts;
  std::ifstream in(argv[3]);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  if (texts.empty()) {
    std::fprintf(stderr, "no texts in %s\n", argv[3]);
    return 2;
  }
  std::mutex merge;
  std::vector<double> all_ms;
  // RunGroups prints the groups per second; the latencies follow on a line of their own.
  const int status = bench::RunGroups(
      threads, seconds, bench::Target{}, [&](MYSQL* conn, bench::Redis&, int t, auto&& repeat) {
        InStatements authors(conn,
                             "SELECT `id`, `pen_name`, `bio`, `status`, `user_id` FROM `authors` "
                             "WHERE `deleted_at` IS NULL AND (`id` IN (",
                             "))");
        InStatements categories(conn,
                                "SELECT `id`, `name`, `channel` FROM `categories` WHERE "
                                "`deleted_at` IS NULL AND (`id` IN (",
                                "))");
        std::vector<double> mine;
        // Prepared once per text of a statement (the scan has one; the index one per number of
        // grams), as the Go peer's statement cache does.
        std::map<std::string, std::unique_ptr<Statement>> prepared;
        auto statement = [&](const std::string& sql) -> Statement& {
          auto& slot = prepared[sql];
          if (!slot) slot = std::make_unique<Statement>(conn, sql);
          return *slot;
        };
        std::size_t next = static_cast<std::size_t>(t) * 7919 % texts.size();
        repeat([&] {
          const auto began = std::chrono::steady_clock::now();
          const std::string& text = texts[next];
          next = (next + 1) % texts.size();
          // The index's way: the grams' rows counted, the rare ones chosen (text_index.h).
          std::vector<std::string> chosen;
          const auto grams =
              indexed ? fw::db::text_index::GramsOf(text) : std::vector<std::string>{};
          if (!grams.empty()) {
            std::vector<Param> probe_args;
            for (const auto& g : grams) probe_args.push_back(bench::Text(g));
            std::vector<int> columns;
            for (std::size_t i = 0; i <= grams.size(); ++i) columns.push_back(static_cast<int>(i));
            std::int64_t table_rows = 0;
            std::vector<std::int64_t> rows;
            auto count = [&](std::int64_t cap) {
              std::vector<std::vector<long long>> counts(grams.size() + 1);
              if (statement(fw::db::text_index::ProbeSql("books", "book_title_grams", "gram",
                                                         grams.size(), cap))
                      .Execute(probe_args, columns, &counts) < 0) {
                return false;
              }
              table_rows = counts[0].front();
              rows.clear();
              for (std::size_t i = 1; i <= grams.size(); ++i) rows.push_back(counts[i].front());
              return true;
            };
            std::int64_t cap = fw::db::text_index::kFirstProbeCap;
            if (!count(cap)) return false;
            if (fw::db::text_index::CountAgain(table_rows, rows, cap)) {
              cap = fw::db::text_index::kProbeCap;
              if (!count(cap)) return false;
            }
            for (std::size_t i : fw::db::text_index::Narrowing(table_rows, rows, cap)) {
              chosen.push_back(grams[i]);
            }
          }
          std::vector<Param> args;
          const std::string where = Where(text, chosen, args);
          std::vector<std::vector<long long>> total(1);
          bool ok =
              statement("SELECT COUNT(1) FROM `books`" + where).Execute(args, {0}, &total) >= 0;
          if (ok && !total[0].empty() && total[0][0] > 0) {
            std::vector<std::vector<long long>> keys(2);
            ok = statement(std::string("SELECT ") + kColumns + " FROM `books`" + where +
                           " LIMIT 0, 20")
                     .Execute(args, {5, 8}, &keys) >= 0;
            const auto author_ids = Distinct(keys[0]);
            const auto category_ids = Distinct(keys[1]);
            ok = ok && (author_ids.empty() || authors.For(author_ids.size()).Run(author_ids)) &&
                 (category_ids.empty() || categories.For(category_ids.size()).Run(category_ids));
          }
          mine.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                  .count());
          return ok;
        });
        std::lock_guard lock(merge);
        all_ms.insert(all_ms.end(), mine.begin(), mine.end());
      });
  std::sort(all_ms.begin(), all_ms.end());
  auto at = [&](double q) {
    return all_ms.empty() ? 0.0 : all_ms[static_cast<std::size_t>(q * (all_ms.size() - 1))];
  };
  std::printf("p50_ms %.2f p99_ms %.2f\n", at(0.50), at(0.99));
  return status;
}
