#!/usr/bin/env bash
# The console's screens on the 200,000-book dataset of ../shared/peers: how long each screen
# takes from its opening to its first rows shown, in headless Chromium (bench/console_screens.py),
# against the Release server on the peers' database. Informational; never part of the tests.
#
#   SCRATCH=/tmp/peers-console MYSQL_PORT=13606 REDIS_PORT=16679 MYSQL_DATABASE=bench200k \
#     ../shared/peers/stack.sh up
#   SCRATCH=/tmp/peers-console MYSQL_PORT=13606 REDIS_PORT=16679 MYSQL_DATABASE=bench200k \
#     bash bench/console_bench.sh
#
# On its first run it applies the schema migrations, seeds the peers' dataset (seed.py --scale
# SCALE, a few minutes at 10) and adds a back office's activity of the last 90 days that the
# dataset has none of: 300,000 purchases with their ledger rows, 200,000 sign-ins with theirs,
# 50,000 watched ads, 300,000 reading reports, 20,000 feedbacks, 5,000 recent accounts. Later
# runs find the marker row and measure at once.
# Settings (environment): PEERS (../shared/peers), SCRATCH, MYSQL_PORT, REDIS_PORT,
# MYSQL_DATABASE (bench200k), SCALE (10), PORT (18850: the server), ROUNDS (5 visits of each
# screen), BUILD_DIR (build-bench), GOAL_MS (300).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
PEERS="${PEERS:-$ROOT/../shared/peers}"
SCRATCH="${SCRATCH:-/tmp/peers-scratch}"
export SCRATCH
MYSQL_DATABASE="${MYSQL_DATABASE:-bench200k}"
export MYSQL_DATABASE
SCALE="${SCALE:-10}"
PORT="${PORT:-18850}"
OUT="$SCRATCH/console-bench"
mkdir -p "$OUT"
eval "$(bash "$PEERS/stack.sh" env)"

echo "console bench: building (Release)"
bench_build brimlet brimlet-passwd || { echo "build failed (see $BUILD)"; exit 1; }

sql() { MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults --protocol=tcp -h "$MYSQL_HOST" -P "$MYSQL_PORT" \
  -u "$MYSQL_USER" -N -B "$MYSQL_DATABASE" "$@"; }

config="$OUT/config.yaml"
cat >"$config" <<CONFIG
server:
  address: "127.0.0.1:$PORT"
  drainDelay: 0
  maxConnectionsPerAddress: 0
database:
  default:
    host: "$MYSQL_HOST"
    port: $MYSQL_PORT
    user: "$MYSQL_USER"
    password: "$MYSQL_PASSWORD"
    name: "$MYSQL_DATABASE"
redis:
  default:
    host: "127.0.0.1"
    port: $REDIS_PORT
logger:
  level: warning
permission:
  modelPath: "$ROOT/config/permission.conf"
jwt:
  secretKey: "bench-secret-key-0123456789abcdefghijk"
user:
  verifyCode: "123456"
author:
  defaultPassword: "Bench123"
web:
  console: "$ROOT/web/console"
  docs: "$ROOT/web/docs"
rateLimit:
  signIn:
    perAddress: 1000000
CONFIG

echo "console bench: migrations"
APP_CONFIG="$config" "$BUILD/brimlet" migrate --dir "$ROOT/db/migrations" >"$OUT/migrate.log" 2>&1 ||
  { echo "migrate failed (see $OUT/migrate.log)"; exit 1; }

seeded=$(sql -e "SELECT value FROM \`system\` WHERE \`key\` = 'bench_meta'" 2>/dev/null || true)
if [[ $seeded != *"\"scale\":$SCALE"* ]]; then
  echo "console bench: seeding scale $SCALE (seed.py)"
  python3 "$PEERS/seed.py" --scale "$SCALE" --user "$MYSQL_USER" --password "$MYSQL_PASSWORD" \
    --port "$MYSQL_PORT" --database "$MYSQL_DATABASE" >"$OUT/seed.log" 2>&1 ||
    { echo "seed failed (see $OUT/seed.log)"; exit 1; }
fi

if [[ -z $(sql -e "SELECT 1 FROM \`system\` WHERE \`key\` = 'console_bench_activity'") ]]; then
  echo "console bench: the back office's activity of the last 90 days"
  readers=$(sql -e "SELECT COUNT(*) FROM users WHERE email LIKE 'reader%'")
  books=$(sql -e "SELECT MAX(id) FROM books")
  sql <<SQL
SET @r = $readers, @b = $books, @now = UTC_TIMESTAMP();
INSERT IGNORE INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, purchase_time)
  SELECT 1 + seq % @r, b, (b - 1) * 40 + 11 + seq % 30, 5 + seq % 46,
         @now - INTERVAL (seq % 90) DAY - INTERVAL (seq % 86400) SECOND
  FROM (SELECT seq, 1 + (seq * 7919) % @b AS b FROM seq_1_to_300000) s;
INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, description, created_at)
  SELECT user_id, 1, -points_used, id, '购买章节：第N章', purchase_time FROM user_chapter_purchases
  WHERE purchase_time >= @now - INTERVAL 90 DAY;
INSERT IGNORE INTO user_sign_in_logs (user_id, rule_id, reward_detail_id, sign_in_date, quantity, status, created_at, updated_at)
  SELECT 1 + seq % @r, 1, 1, @now - INTERVAL (seq % 90) DAY, 5, 1,
         @now - INTERVAL (seq % 90) DAY, @now - INTERVAL (seq % 90) DAY
  FROM seq_1_to_200000;
INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, description, created_at)
  SELECT user_id, 2, quantity, id, '签到奖励', created_at FROM user_sign_in_logs;
INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, description, created_at)
  SELECT 1 + (seq * 13) % @r, 2, 10, seq, '观看广告奖励', @now - INTERVAL (seq % 90) DAY - INTERVAL (seq % 3600) SECOND
  FROM seq_1_to_50000;
INSERT IGNORE INTO user_read_records (user_id, book_id, chapter_id, progress, read_at, created_at, updated_at)
  SELECT 1 + seq % @r, b, (b - 1) * 40 + 1 + seq % 40, 50, @now - INTERVAL (seq % 90) DAY,
         @now - INTERVAL (seq % 90) DAY, @now - INTERVAL (seq % 90) DAY
  FROM (SELECT seq, 1 + (seq * 31) % @b AS b FROM seq_1_to_300000) s;
INSERT INTO feedbacks (user_id, content, status, created_at, updated_at)
  SELECT 1 + seq % @r, CONCAT('反馈 ', seq), 1 + seq % 3, @now - INTERVAL (seq % 90) DAY, @now
  FROM seq_1_to_20000;
UPDATE users SET created_at = @now - INTERVAL (id % 90) DAY WHERE id <= 5000;
ANALYZE TABLE users, user_chapter_purchases, user_points_logs, user_sign_in_logs, user_read_records, feedbacks;
INSERT INTO \`system\` (\`key\`, \`value\`) VALUES ('console_bench_activity', '1');
SQL
fi

admin_password="Bench-admin-1"
hash=$(printf '%s\n' "$admin_password" | "$BUILD/brimlet-passwd")
sql -e "DELETE FROM admins WHERE username = 'console-bench';
  INSERT INTO admins (username, password_hash, created_at, updated_at)
  VALUES ('console-bench', '$hash', UTC_TIMESTAMP(), UTC_TIMESTAMP())"
# The figures are measured read afresh on the first visit of each range.
redis-cli -p "$REDIS_PORT" --scan --pattern 'dashboard:*' | xargs -r redis-cli -p "$REDIS_PORT" del >/dev/null

APP_CONFIG="$config" "$BUILD/brimlet" >"$OUT/server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null || true' EXIT
for _ in $(seq 200); do curl -fs "http://127.0.0.1:$PORT/readyz" >/dev/null 2>&1 && break; sleep 0.1; done

echo "console bench: $(sql -e 'SELECT COUNT(*) FROM books') books, $(sql -e 'SELECT COUNT(*) FROM chapters') chapters," \
  "$(sql -e 'SELECT COUNT(*) FROM users') accounts, $(sql -e 'SELECT COUNT(*) FROM user_points_logs') ledger rows;" \
  "load: $(cut -d' ' -f1-3 /proc/loadavg)"
BASE="http://127.0.0.1:$PORT" ADMIN_USER=console-bench ADMIN_PASSWORD="$admin_password" \
  AUTHOR_EMAIL=author1@bench.local AUTHOR_PASSWORD=bench-password READER_ID=17 OUT="$OUT" \
  /usr/bin/python3 "$ROOT/bench/console_screens.py"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); screenshots and logs in $OUT"
