// Schema migrations: numbered SQL files, applied in name order and recorded in the table
// `schema_migrations` of the database they were applied to.
//
// A run takes a named lock of the database server first (GET_LOCK on its one connection, named
// after the database with the caller's prefix), so two processes migrating the same database at
// once apply each file exactly once: the second waits, then finds the files recorded. Every applied
// file is recorded with its SHA-256 checksum and the time; a run refuses to start when the checksum
// of an applied file changed or an applied file is missing, since the database would then no longer
// be what the files describe. An applied file is never edited: a change of the schema is a new
// file.
//
// A database made before migrations existed (every table of the first migration present, no
// `schema_migrations`) is taken as it is: the first migration is recorded as applied without
// running it (a baseline), and its rows stay untouched.
//
// MySQL commits each DDL statement by itself, so a file cannot be applied atomically; a file that
// fails half-way is not recorded and is run again by the next run. Files are therefore written
// so that running their first statements again is harmless (CREATE TABLE IF NOT EXISTS, ...).
// Statements are separated by ";" outside quotes and comments; a line "DELIMITER //" between
// statements makes "//" the separator from there on (as in the mysql client), so that a trigger
// or procedure whose body holds statements is one statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"
#include "framework/db/database.h"

namespace fw::db::migrate {

inline constexpr const char* kTable = "schema_migrations";

struct Migration {
  std::string name;      // file name, e.g. "0001_initial.sql"
  std::string sql;       // the file's text
  std::string checksum;  // hex SHA-256 of `sql`
};

// A migration from its name and text (the checksum is computed).
Migration FromText(std::string name, std::string sql);

// The migrations of `dir`: every file named like "0001_words.sql" (digits, "_", ".sql"), sorted
// by name. Any other file is refused, so that a misnamed migration is never skipped silently.
fw::Result<std::vector<Migration>> ReadDir(const std::string& dir);

// The statements of a migration's text, without comments and empty statements.
std::vector<std::string> SplitStatements(std::string_view sql);

struct Options {
  int lock_timeout_s = 60;  // how long to wait for another run's lock
  // The lock is named this prefix and the database's name (a name of more than 64 characters
  // ends in a digest of the database's name instead). Runs that must exclude one another use
  // the same prefix.
  std::string lock_prefix = "migrate.";
};

struct Report {
  std::vector<std::string> applied;  // files run now, in order
  std::string baseline;              // the file recorded without running it, if any
};

// Applies the migrations not yet recorded in the database of `db`, in order.
fw::Result<Report> Apply(fw::db::Database& db, const std::vector<Migration>& migrations,
                         const Options& options = {});

}  // namespace fw::db::migrate
