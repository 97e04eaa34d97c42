# shellcheck shell=bash
# Shared steps of scripts/backup and scripts/restore-drill (sourced after lib/common.sh): where
# the copies live, the chains and their binlog positions, and the state of a database's tables
# (row counts and checksums) read in one consistent snapshot.

# The stack's connection settings (eval of `scripts/stack env`), the root socket of the server
# to back up (BACKUP_SOCKET, else the stack's) and the copies' folder (BACKUP_DIR).
backup_settings() {
  eval "$(bash "$BRIMLET_ROOT/scripts/stack" env)"
  BACKUP_SOCKET=${BACKUP_SOCKET:-$MYSQL_ROOT_SOCKET}
  BACKUP_DIR=${BACKUP_DIR:-$STACK_DIR/backups}
  mkdir -p "$BACKUP_DIR"
}

# The client as root on a socket (default: the server backed up).
root_sql() { mariadb --no-defaults --host=localhost --socket="${SQL_SOCKET:-$BACKUP_SOCKET}" -uroot "$@"; }

now_ms() { date +%s%3N; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }
human_bytes() { numfmt --to=iec --suffix=B --format=%.1f "$1"; }

# The chains, oldest first; the newest one.
all_chains() { find "$BACKUP_DIR/chains" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sort; }
latest_chain() { all_chains | tail -1 | grep .; }
# The copies of a chain that completed (a backup.info), in the order they apply.
chain_copies() {
  local copy
  for copy in "$1"/[0-9][0-9]-*; do
    [[ -d $copy && -f $copy/backup.info ]] && printf '%s\n' "$copy"
  done
  return 0
}
# FILE:POSITION of the binary log at a copy's consistent point (empty without binary logs).
copy_position() {
  local info=$1/xtrabackup_binlog_info
  [[ -s $info ]] && awk 'NR == 1 { print $1 ":" $2 }' "$info"
  return 0
}
# One field of a copy's backup.info.
copy_info() { sed -n "s/^$2=//p" "$1/backup.info"; }

# table_state DATABASE...: one line per base table of each database, "db.table rows checksum",
# all read in one transaction with a consistent snapshot (writes going on meanwhile do not show),
# after a first line "# snapshot FILE:POSITION" naming the binary log position of that snapshot
# (empty without binary logs). The checksum is the XOR of the rows' MD5 digests (every column,
# NULL told apart from empty text): equal rows in any order give equal checksums. On the server
# of SQL_SOCKET (default the one backed up).
table_state() {
  local list="" db script
  for db in "$@"; do list+="${list:+,}'${db//\'/\'\'}'"; done
  # The statements, made by the server from its own catalogue of columns.
  script=$(root_sql -N --raw -e "
    SET SESSION group_concat_max_len = 1048576;
    SELECT CONCAT('SELECT ', QUOTE(CONCAT(c.TABLE_SCHEMA, '.', c.TABLE_NAME)), ', COUNT(*), ',
        'LPAD(HEX(BIT_XOR(CAST(CONV(LEFT(h, 16), 16, 10) AS UNSIGNED))), 16, ''0''), ',
        'LPAD(HEX(BIT_XOR(CAST(CONV(RIGHT(h, 16), 16, 10) AS UNSIGNED))), 16, ''0'') ',
        'FROM (SELECT MD5(CONCAT_WS(''#'', ',
        GROUP_CONCAT(CONCAT('\`', REPLACE(c.COLUMN_NAME, '\`', '\`\`'), '\`') ORDER BY c.ORDINAL_POSITION),
        ', CONCAT(', GROUP_CONCAT(CONCAT('ISNULL(\`', REPLACE(c.COLUMN_NAME, '\`', '\`\`'), '\`)') ORDER BY c.ORDINAL_POSITION),
        '))) AS h FROM \`', REPLACE(c.TABLE_SCHEMA, '\`', '\`\`'), '\`.\`', REPLACE(c.TABLE_NAME, '\`', '\`\`'), '\`) AS r;')
    FROM information_schema.COLUMNS c
    JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME
    WHERE c.TABLE_SCHEMA IN ($list) AND t.TABLE_TYPE = 'BASE TABLE'
    GROUP BY c.TABLE_SCHEMA, c.TABLE_NAME
    ORDER BY c.TABLE_SCHEMA, c.TABLE_NAME") || return 1
  [[ -n $script ]] || { say "no tables in $*"; return 1; }
  {
    echo "SET SESSION time_zone = '+00:00';"
    echo "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ;"
    echo "START TRANSACTION WITH CONSISTENT SNAPSHOT;"
    echo "SELECT CONCAT('# snapshot ', IF(@@log_bin, CONCAT(
      (SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'BINLOG_SNAPSHOT_FILE'), ':',
      (SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'BINLOG_SNAPSHOT_POSITION')), ''));"
    printf '%s\n' "$script"
    echo "COMMIT;"
  } | root_sql -N --raw | awk -F'\t' '/^# / { print; next } { print $1, $2, $3 $4 }'
}
