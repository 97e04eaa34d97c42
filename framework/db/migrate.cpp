/*
 * Brings a database up to date with an ordered list of migrations: each one without a record is
 * run statement by statement, then recorded by name and SHA-256 checksum. ReadDir and FromText
 * build the list, SplitStatements cuts a migration's text into what the server takes one at a
 * time, and Apply drives the rest on a single leased connection, since the server's named lock
 * belongs to that session. The order in Apply matters: take the lock, let Prepare create the
 * record table, compare the records with the list, and only then run what is left. Failures come
 * back as errors, and migrations recorded before one stay recorded.
 */
#include "framework/db/migrate.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace fw::db::migrate {
namespace {

namespace fs = std::filesystem;
using fw::db::Database;

// Two lower-case digits per byte, high half first (byte 0xa7 gives "a7"), so a SHA-256 digest of
// 32 bytes becomes 64 characters, the width of the record table's `checksum` column.
std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

// The number that leads a migration's file name ("0007_x.sql" -> 7), if the name has the form
// digits, "_", anything, ".sql".
std::optional<unsigned long long> NumberOf(std::string_view name) {
  const auto underscore = name.find('_');
  // At least one digit and at most 18, so the number built below stays under 10^18 and cannot
  // overflow 64 bits.
  if (underscore == 0 || underscore == std::string_view::npos || underscore > 18) {
    return std::nullopt;
  }
  if (name.size() < underscore + 5 || !name.ends_with(".sql")) return std::nullopt;
  unsigned long long number = 0;
  for (char c : name.substr(0, underscore)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros add nothing: "7_a.sql" and "0007_b.sql" both give 7, which ReadDir then
    // refuses as a duplicate.
    number = number * 10 + static_cast<unsigned long long>(c - '0');
  }
  return number;
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string Upper(std::string text) {
  // The parameter is an unsigned char because toupper is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The tables a migration creates (CREATE TABLE [IF NOT EXISTS] name).
std::vector<std::string> CreatedTables(const Migration& migration) {
  // Works on the first six words of each statement, as many as CREATE TABLE IF NOT EXISTS name
  // takes; statements that do not begin with CREATE TABLE are passed over. Prepare uses the names
  // to recognise a database that already has the first migration's tables.
  std::vector<std::string> tables;
  for (const auto& statement : SplitStatements(migration.sql)) {
    std::istringstream in(statement);
    std::vector<std::string> words;
    std::string word;
    while (words.size() < 6 && in >> word) words.push_back(word);
    if (words.size() < 3 || Upper(words[0]) != "CREATE" || Upper(words[1]) != "TABLE") continue;
    // The name is word 5 after IF NOT EXISTS, otherwise word 2.
    const std::size_t at = Upper(words[2]) == "IF" ? 5 : 2;
    if (at >= words.size()) continue;
    std::string name = words[at];
    // A parenthesis may follow the name without a space: "`users`(`id`" is cut to "`users`", and
    // then loses its backquotes.
    if (const auto paren = name.find('('); paren != std::string::npos) name.erase(paren);
    name.erase(std::remove(name.begin(), name.end(), '`'), name.end());
    if (!name.empty()) tables.push_back(name);
  }
  return tables;
}

fw::Error Refuse(const std::string& text) {
  return fw::Error::Internal("migrate: " + text);
}

// The server's named lock of one database, held on one connection for the whole run. Released
// when the run ends; a connection whose lock cannot be released is closed, which releases it.
class LockHold {
 public:
  // Does not take the lock itself: the caller must already have got it with GET_LOCK on this same
  // lease. Both references must outlive the hold.
  LockHold(Database& db, Database::Lease& lease, std::string name)
      : db_(db), lease_(lease), name_(std::move(name)) {}
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  ~LockHold() {
    auto released = db_.ExecuteOn(lease_, "SELECT RELEASE_LOCK(?) AS `released`", {name_});
    // RELEASE_LOCK answers 1 only when this session held the lock and let it go. In every other
    // case the connection must not return to the pool, where it could keep the lock and block
    // later runs.
    if (!released || released->rows.empty() || released->rows[0].Int("released") != 1) {
      lease_.MarkBroken();
    }
  }

 private:
  Database& db_;
  Database::Lease& lease_;
  std::string name_;
};

// Lock names are limited to 64 characters; a long database name is replaced by its digest.
std::string LockName(const std::string& prefix, const std::string& database) {
  // With a prefix of 10 characters, a database name of 54 is used as it is, and one of 55 gives
  // the prefix plus 40 hex digits, 50 in all. The shortened form stays within 64 as long as the
  // prefix has at most 24.
  if (prefix.size() + database.size() <= 64) return prefix + database;
  return prefix + Sha256Hex(database).substr(0, 40);
}

fw::Result<std::vector<fw::db::Row>> Query(Database& db, Database::Lease& lease,
                                           const std::string& sql,
                                           const std::vector<fw::db::Value>& args = {}) {
  auto done = db.ExecuteOn(lease, sql, args);
  if (!done) return fw::Fail(done.error());
  return std::move(done->rows);
}

// information_schema.TABLES lists views as well, so a database that holds only a view is not empty
// for Prepare.
fw::Result<std::set<std::string>> Tables(Database& db, Database::Lease& lease) {
  auto rows = Query(db, lease,
                    "SELECT TABLE_NAME AS `name` FROM information_schema.TABLES "
                    "WHERE TABLE_SCHEMA = DATABASE()");
  if (!rows) return fw::Fail(rows.error());
  std::set<std::string> names;
  for (const auto& row : *rows) names.insert(row.Text("name"));
  return names;
}

fw::Status Record(Database& db, Database::Lease& lease, const Migration& m) {
  auto done =
      db.ExecuteOn(lease,
                   std::string("INSERT INTO `") + kTable +
                       "` (`name`, `checksum`, `applied_at`) VALUES (?, ?, UTC_TIMESTAMP())",
                   {m.name, m.checksum});
  if (!done) return fw::Fail(done.error());
  return fw::Ok();
}

// Creates the record table; when the database already holds the tables of the first migration
// but no record table (made before migrations existed), records the first migration as applied.
fw::Result<std::string> Prepare(Database& db, Database::Lease& lease,
                                const std::vector<Migration>& migrations) {
  auto tables = Tables(db, lease);
  if (!tables) return fw::Fail(tables.error());
  // An empty result means that no baseline was recorded. Here the record table exists already, so
  // its rows alone decide what is left to run.
  if (tables->contains(kTable)) return std::string();
  std::string baseline;
  if (!tables->empty()) {
    if (migrations.empty()) {
      return fw::Fail(Refuse("the database holds tables but no " + std::string(kTable) +
                             ", and there is no migration to take them for"));
    }
    // One missing table is enough to refuse: recording the first migration as applied would
    // otherwise skip statements this database never had.
    for (const auto& table : CreatedTables(migrations.front())) {
      if (!tables->contains(table)) {
        return fw::Fail(Refuse("the database holds tables but no " + std::string(kTable) +
                               " and lacks the table " + table + " of " + migrations.front().name +
                               "; it is not a database of this server"));
      }
    }
    baseline = migrations.front().name;
  }
  // The primary key on `name` makes a second record of the same migration fail.
  const std::string create = std::string("CREATE TABLE IF NOT EXISTS `") + kTable +
                             "` (\n"
                             "  `name` VARCHAR(191) NOT NULL,\n"
                             "  `checksum` CHAR(64) NOT NULL,\n"
                             "  `applied_at` DATETIME NOT NULL,\n"
                             "  PRIMARY KEY (`name`)\n"
                             ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";
  FW_TRY(db.ExecuteText(lease, create));
  if (!baseline.empty()) FW_TRY(Record(db, lease, migrations.front()));
  return baseline;
}

fw::Status Run(Database& db, Database::Lease& lease, const Migration& m) {
  const auto statements = SplitStatements(m.sql);
  // The statements are not wrapped in a transaction, and MariaDB and MySQL commit most schema
  // changes implicitly anyway. If statement 3 of 5 fails, the first two remain in effect and the
  // next run starts again at statement 1, so a migration has to be written with that in mind.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (auto done = db.ExecuteText(lease, statements[i]); !done) {
      return fw::Fail(Refuse(m.name + ", statement " + std::to_string(i + 1) + " of " +
                             std::to_string(statements.size()) + " failed (the file is not " +
                             "recorded and runs again next time): " + done.error().What()));
    }
  }
  // Recorded only after the last statement succeeded. A migration without statements, such as one
  // of comments only, is recorded too.
  return Record(db, lease, m);
}

}  // namespace

Migration FromText(std::string name, std::string sql) {
  Migration m;
  // Taken from the raw text before it is moved away. Comments and line endings count, so even an
  // edited comment in an applied migration makes Apply refuse.
  m.checksum = Sha256Hex(sql);
  m.name = std::move(name);
  m.sql = std::move(sql);
  return m;
}

fw::Result<std::vector<Migration>> ReadDir(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fw::Fail(Refuse("cannot read the folder " + dir + ": " + ec.message()));
  // Directory order is unspecified, so the map sorts by number, not by text: 2_x.sql comes before
  // 10_y.sql.
  std::map<unsigned long long, std::string> names;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".sql")) continue;
    const auto number = NumberOf(name);
    if (!number) {
      return fw::Fail(
          Refuse("the file " + name + " in " + dir + " is not named like 0001_words.sql"));
    }
    if (auto [at, fresh] = names.emplace(*number, name); !fresh) {
      return fw::Fail(Refuse("the files " + at->second + " and " + name + " in " + dir +
                             " have the same number"));
    }
  }
  std::vector<Migration> out;
  for (const auto& [number, name] : names) {
    // Binary mode keeps the bytes as they are on disk, so the checksum does not depend on a
    // platform's newline translation.
    std::ifstream in(fs::path(dir) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return fw::Fail(Refuse("cannot read " + name));
    out.push_back(FromText(name, text.str()));
  }
  return out;
}

// Scans once from left to right, gathering text in `current` until the delimiter appears outside
// quotes and comments. "INSERT INTO t VALUES ('a;b'); -- x;\nDROP TABLE u" gives two statements:
// the semicolon in the quotes is copied with them, and the one in the comment is dropped with it.
std::vector<std::string> SplitStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string current;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  // The text that ends a statement: ";" until a DELIMITER line names another (for triggers and
  // procedures whose bodies hold statements of their own).
  std::string delimiter = ";";
  auto flush = [&] {
    // Blank text yields no statement, so ";;" or a trailing newline adds nothing.
    if (!IsBlank(current)) out.push_back(Trimmed(current));
    current.clear();
  };
  // A line "DELIMITER <text>" between statements, as the mysql client reads it.
  auto delimiter_line = [&]() -> bool {
    // Counts only at the start of a line with no statement begun; elsewhere the word DELIMITER is
    // ordinary statement text.
    if (!IsBlank(current) || (i > 0 && sql[i - 1] != '\n')) return false;
    std::size_t at = i;
    while (at < n && (sql[at] == ' ' || sql[at] == '\t')) ++at;
    constexpr std::string_view kWord = "DELIMITER";
    // The length test comes first because the character after the word is read next.
    if (n - at <= kWord.size() || Upper(std::string(sql.substr(at, kWord.size()))) != kWord ||
        (sql[at + kWord.size()] != ' ' && sql[at + kWord.size()] != '\t')) {
      return false;
    }
    auto end = sql.find('\n', at);
    if (end == std::string_view::npos) end = n;
    const std::string text = Trimmed(sql.substr(at + kWord.size(), end - at - kWord.size()));
    if (text.empty()) return false;
    // After "DELIMITER //", the text "BEGIN x; END//" is one statement, "BEGIN x; END", until
    // "DELIMITER ;" restores the usual ending.
    delimiter = text;
    i = end;
    return true;
  };
  while (i < n) {
    const char c = sql[i];
    // Two dashes open a comment only before white space or the end of the text, so 5--3 stays an
    // expression.
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (delimiter_line()) continue;
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted text or name: up to the closing quote; a backslash escapes in texts.
      const std::size_t start = i++;
      while (i < n && sql[i] != c) {
        // Steps over the escaped character, so the quote in 'it\'s' does not close the text. A
        // doubled quote needs no case of its own: 'it''s' is read as two quoted texts side by side
        // and comes out unchanged.
        if (c != '`' && sql[i] == '\\') ++i;
        ++i;
      }
      // Steps past the closing quote. Without one, the text runs to the end, and a final backslash
      // may have moved `i` beyond `n`; the minimum brings it back for substr and the loop.
      i = std::min(i + 1, n);
      current.append(sql.substr(start, i - start));
    } else if (c == '#' || (c == '-' && next == '-' &&
                            (i + 2 >= n || sql[i + 2] == ' ' || sql[i + 2] == '\t' ||
                             sql[i + 2] == '\n' || sql[i + 2] == '\r'))) {
      while (i < n && sql[i] != '\n') ++i;  // a line comment
    } else if (c == '/' && next == '*') {
      const std::size_t start = i;
      const auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      if (start + 2 < n && sql[start + 2] == '!') {
        current.append(sql.substr(start, i - start));  // executable comment: kept
      } else {
        current += ' ';
      }
    } else if (sql.substr(i, delimiter.size()) == delimiter) {
      flush();
      i += delimiter.size();
    } else {
      current += c;
      ++i;
    }
  }
  // The last statement may lack its delimiter.
  flush();
  return out;
}

fw::Result<Report> Apply(Database& db, const std::vector<Migration>& migrations,
                         const Options& options) {
  auto held = db.Acquire();
  if (!held) return fw::Fail(held.error());
  Database::Lease& lease = *held;
  if (db.config().database.empty()) return fw::Fail(Refuse("no database is configured"));

  // A long change must not be cut off by a session statement time limit (MariaDB; MySQL limits
  // only SELECT statements and has no such variable, so a refusal here is expected there).
  (void)db.ExecuteText(lease, "SET SESSION max_statement_time = 0");

  // The server's named locks are shared by all its databases, so the database name is part of the
  // lock's name and runs on different databases do not wait for each other.
  const std::string lock = LockName(options.lock_prefix, db.config().database);
  auto got = Query(db, lease, "SELECT GET_LOCK(?, ?) AS `got`",
                   {lock, std::int64_t{options.lock_timeout_s}});
  if (!got) return fw::Fail(got.error());
  // GET_LOCK answers 1 when the lock was obtained and 0 when the timeout ran out.
  if (got->empty() || (*got)[0].Int("got") != 1) {
    return fw::Fail(Refuse("another migration of database " + db.config().database +
                           " held the lock " + lock + " for more than " +
                           std::to_string(options.lock_timeout_s) + " s"));
  }
  // From here on every return releases the lock. Declared after `held`, it is destroyed first,
  // while the connection is still leased.
  LockHold hold(db, lease, lock);

  Report report;
  // Must come before the records are read: it makes sure their table exists, and a baseline it
  // records is then found among them and not run.
  auto baseline = Prepare(db, lease, migrations);
  if (!baseline) return fw::Fail(baseline.error());
  report.baseline = *baseline;

  auto rows = Query(db, lease,
                    std::string("SELECT `name`, `checksum` FROM `") + kTable + "` ORDER BY `name`");
  if (!rows) return fw::Fail(rows.error());
  std::map<std::string, std::string, std::less<>> applied;
  for (const auto& row : *rows) applied.emplace(row.Text("name"), row.Text("checksum"));

  // The recorded files must be the files as they are now, before anything new runs.
  std::set<std::string, std::less<>> known;
  for (const auto& m : migrations) {
    known.insert(m.name);
    const auto it = applied.find(m.name);
    // A migration without a record is simply new, and has nothing to compare.
    if (it != applied.end() && it->second != m.checksum) {
      return fw::Fail(Refuse(m.name + " was changed after it was applied (checksum recorded " +
                             it->second + ", file " + m.checksum +
                             "); put the change into a new migration"));
    }
  }
  for (const auto& [name, checksum] : applied) {
    if (!known.contains(name)) {
      return fw::Fail(Refuse(name + " is recorded as applied but is not among the migration " +
                             "files; this program is older than the database"));
    }
  }

  // Follows the order of the given list. One that sorts before an applied migration but has no
  // record still runs.
  for (const auto& m : migrations) {
    if (applied.contains(m.name)) continue;
    FW_TRY(Run(db, lease, m));
    report.applied.push_back(m.name);
  }
  return report;
}

}  // namespace fw::db::migrate
