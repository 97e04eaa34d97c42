#!/usr/bin/env bash
# Abuse under load: two Release servers (PORT and PORT+1) on one stack of their own (one
# MariaDB, one Redis), with the example configuration's rate limits, and a third server
# (PORT+2) whose open-file limit is FD_LIMIT (256). In each scenario hostile clients run while
# a normal client (bench/abuse_client.py probe: a fresh connection and GET /category every
# 100 ms, round robin over the servers) keeps asking; one line of figures per scenario:
#  - slow-headers, slow-body: SLOW (1000) connections per server sending their headers, or
#    after the headers their body, one byte a second;
#  - idle: IDLE (2500) connections per server that send nothing;
#  - fd-limit, fd-limit-slow: FD_IDLE (600) idle connections, or as many sending their headers
#    one byte a second, to the server whose open-file limit is FD_LIMIT;
#  - big-bodies: BIG (1000) connections per server, each from an address of its own, sending a
#    2 MiB body 64 KiB at a time: the bytes held stay within server.queueBytesLimit (64 MiB; the
#    rest are answered 503 and closed), so each server's memory stays under BIG_RSS_MB (512);
#  - reconnect: from one address, RECONNECT (2000) connections that stay idle and are opened
#    again at once whenever the server closes one, against a fourth server (PORT+3) whose
#    open-file limit is RECONNECT_FD_LIMIT (1024): the per-address bound keeps room for other
#    clients, who are answered within RECONNECT_BOUND_MS (2000);
#  - fd-spread: the same with SPREAD (3000) connections from 12 addresses: one address holds at
#    most a sixteenth of the connection limit, so a fresh client is still answered within
#    RECONNECT_BOUND_MS;
#  - unread-answers: UNREAD (1000) keep-alive connections from 4 addresses, each asking for a
#    page of 1,000 books (UNREAD_BOOKS books of about 3 KB, so that an answer is larger than what
#    the kernel takes into a loopback socket) with a 4 KiB receive buffer and never reading: the
#    server's memory peaks under UNREAD_RSS_MB (256) and, once they are gone, goes back to within
#    20 % of what it was after one such page (answers count against the bytes budget with a
#    share per address; a client that takes nothing for server.writeStallMs is closed);
#  - held-bodies: from one address, HELD (33) connections each holding all but 10 bytes of a
#    2 MiB body, opened again when refused, while UPLOADS (66) other clients (an address each)
#    send 600 KB bodies: none of those is answered 503 (one address holds at most its share of
#    the bytes budget);
#  - bcrypt-flood: FLOOD (128) clients signing in with right passwords (accounts of their own,
#    every request from another loopback address) against both servers;
#  - signin-account: 12 addresses x 10 wrong passwords for one reader on both servers at once:
#    the passwords checked (code 1001) stay within the account's ceiling,
#    rateLimit.signIn.failuresPerAccount (100; each address within failuresPerAccountAndAddress,
#    10), and yet the owner signs in from a fresh address: the right password answers 1004, and
#    with the code mailed to the account (the stack's mail sink) a token;
#  - signin-admin: 10 addresses x 10 wrong passwords for an administrator: from a fresh address
#    the right password answers 1004, and with the authenticator code (admin.totpSecret) a
#    token; from a trusted network (rateLimit.signIn.trustedNetworks) the password alone signs
#    in;
#  - signin-address: sign-ins from one address on both servers: the ones let through must stay
#    within rateLimit.signIn.perAddress (50);
#  - reset-guess: the owner has a code mailed; 4 addresses send 5 wrong codes each and ask for 5
#    more codes: each address compares at most lockAfter (5) codes, and the owner's mailed code
#    still resets the password from a fresh address;
#  - reset-address: /user/code from one address on both servers: within rateLimit.reset.perAddress
#    (10).
# The normal client comes from another loopback address for every request (a new app user), the
# hostile ones from 127.0.0.1 unless said otherwise; the servers bound the connections of one
# address as the example configuration does (server.maxConnectionsPerAddress 256).
# A scenario passes when the normal client got every answer (code 0) within BOUND_MS (1000;
# FD_BOUND_MS, 6000, at the open-file limit) and the scenario's limit held; the last line says PASS or FAIL and the exit status follows it.
# SCENARIO_S (30) is the length of the load scenarios. Ports: PORT (25130; PORT+1, PORT+2),
# MYSQL_PORT, REDIS_PORT, S3_PORT; STACK_DIR (.stack/abuse); BUILD_DIR. SERVER_BIN=path/to/brimlet
# serves that binary instead of this build (nothing is built then; the stack's migrations run
# with the bench build's binary when there is one). Ports: also PORT+3; the mail sink on
# MAIL_PORT (MYSQL_PORT + 20).
set -u
export STACK_DIR="${STACK_DIR:-$(cd "$(dirname "$0")/.." && pwd)/.stack/abuse}"
# The sign-in and reset scenarios read the codes the servers mail from the stack's mail sink.
export MAIL_SINK=1 MAIL_PORT="${MAIL_PORT:-$((${MYSQL_PORT:-19306} + 20))}"
source "$(dirname "$0")/lib.sh"
SCENARIO_S="${SCENARIO_S:-30}"
BOUND_MS="${BOUND_MS:-1000}"
# At the open-file limit the idle connections ahead of the normal client in the listen backlog
# are let in and closed in turn (each after waiting 1.5 s for a request): a longer bound.
FD_BOUND_MS="${FD_BOUND_MS:-6000}"
WORKERS="${WORKERS:-32}"
POOL="${POOL:-16}"
SLOW="${SLOW:-1000}" IDLE="${IDLE:-2500}" FD_LIMIT="${FD_LIMIT:-256}" FD_IDLE="${FD_IDLE:-600}"
FLOOD="${FLOOD:-128}"
BIG="${BIG:-1000}" BIG_RSS_MB="${BIG_RSS_MB:-512}"
RECONNECT="${RECONNECT:-2000}" RECONNECT_FD_LIMIT="${RECONNECT_FD_LIMIT:-1024}"
RECONNECT_BOUND_MS="${RECONNECT_BOUND_MS:-2000}"
SPREAD="${SPREAD:-3000}" UNREAD="${UNREAD:-1000}" UNREAD_BOOKS="${UNREAD_BOOKS:-1000}"
UNREAD_RSS_MB="${UNREAD_RSS_MB:-256}" HELD="${HELD:-33}" UPLOADS="${UPLOADS:-66}"
# The administrators' authenticator secret, and a network trusted for their sign-in.
TOTP_SECRET=$(python3 -c 'import base64, os; print(base64.b32encode(os.urandom(20)).decode())')
CLIENT=(python3 -B "$ROOT/bench/abuse_client.py")
WORK="$BUILD/abuse"
PORT_A=$PORT PORT_B=$((PORT + 1)) PORT_C=$((PORT + 2)) PORT_D=$((PORT + 3))
SERVER_A="" SERVER_B="" SERVER_C="" SERVER_D=""
FAILED=0

cleanup() {
  for pid in $SERVER_B $SERVER_C $SERVER_D; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  SERVER=$SERVER_A
  bench_cleanup
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"  # the hostile clients hold thousands of connections

# The example configuration's limits (the bench configuration raises the per-address ones).
# (A server of an earlier build reads the settings it knows: the reset ceiling of 20 is its own.)
export APP_RATELIMIT_SIGNIN_PERADDRESS=50 APP_RATELIMIT_SIGNIN_FAILURESPERACCOUNT=100 \
  APP_RATELIMIT_SIGNIN_FAILURESPERACCOUNTANDADDRESS=10 \
  APP_RATELIMIT_RESET_PERADDRESS=10 APP_RATELIMIT_RESET_LOCKAFTER=5 \
  APP_RATELIMIT_RESET_FAILURESPERACCOUNT=20 APP_RATELIMIT_REGISTER_PERADDRESS=1000000 \
  APP_USER_RESETCODES=mailed APP_SERVER_MAXCONNECTIONSPERADDRESS=256 \
  APP_SERVER_QUEUEBYTESPERADDRESS=0 APP_SERVER_MAXINFLIGHTPERADDRESS=8 \
  APP_ADMIN_TOTPSECRET="$TOTP_SECRET" \
  APP_RATELIMIT_SIGNIN_TRUSTEDNETWORKS=127.0.9.0/24
if [[ -z ${SERVER_BIN:-} ]]; then
  bench_build brimlet || { echo "abuse: build failed ($BUILD/bench-build.log)"; exit 2; }
fi
BRIMLET="${SERVER_BIN:-$BUILD/brimlet}"
bench_stack_start || { echo "abuse: stack failed ($BUILD/bench-stack.log)"; exit 2; }
mkdir -p "$WORK"
redis-cli -h "$REDIS_HOST" -p "$REDIS_PORT" FLUSHALL >/dev/null
PORT=$PORT_A bench_server_start "$WORKERS" "$POOL" || exit 2
SERVER_A=$SERVER
PORT=$PORT_B bench_server_start "$WORKERS" "$POOL" || exit 2
SERVER_B=$SERVER
# The third server: its open-file limit (soft and hard) is FD_LIMIT.
printf '#!/bin/sh\nulimit -n %s\nexec "%s"\n' "$FD_LIMIT" "$BRIMLET" >"$WORK/limited-server"
chmod +x "$WORK/limited-server"
PORT=$PORT_C SERVER_BIN="$WORK/limited-server" bench_server_start "$WORKERS" "$POOL" || exit 2
SERVER_C=$SERVER
printf '#!/bin/sh\nulimit -n %s\nexec "%s"\n' "$RECONNECT_FD_LIMIT" "$BRIMLET" >"$WORK/reconnect-server"
chmod +x "$WORK/reconnect-server"
PORT=$PORT_D SERVER_BIN="$WORK/reconnect-server" bench_server_start "$WORKERS" "$POOL" || exit 2
SERVER_D=$SERVER
SERVER=""

# Readers: one registered through the API, the others copies of its row.
bench_sql <<'SQL'
DELETE FROM users WHERE email LIKE '%@abuse.bench';
INSERT INTO categories (name, channel, created_at, updated_at)
SELECT '分类', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM DUAL
WHERE NOT EXISTS (SELECT 1 FROM categories);
SQL
curl -fs -XPOST "http://127.0.0.1:$PORT_A/user/register" -H 'Content-Type: application/json' \
  -d '{"email":"seed@abuse.bench","password":"Abuse#123","password2":"Abuse#123"}' >/dev/null
bench_sql <<SQL
INSERT INTO users (username, password_hash, email, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 200)
SELECT CONCAT('r', n), (SELECT password_hash FROM users WHERE email = 'seed@abuse.bench'),
       CONCAT('r', n, '@abuse.bench'), UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO users (username, password_hash, email, created_at, updated_at)
SELECT v, (SELECT password_hash FROM users WHERE email = 'seed@abuse.bench'),
       CONCAT(v, '@abuse.bench'), UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (SELECT 'victim' v UNION ALL SELECT 'victim2') t;
DELETE FROM admins WHERE username = 'abuse-admin';
INSERT INTO admins (username, password_hash, created_at, updated_at)
SELECT 'abuse-admin', password_hash, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
WHERE email = 'seed@abuse.bench';
-- Books of about 3 KB each for the unread-answers scenario: a page of 1,000 is 3 MB and more.
DELETE FROM books WHERE title LIKE 'abuse-book-%';
INSERT INTO authors (user_id, pen_name, bio, follower_count, status, created_at, updated_at)
SELECT id, 'abuse pen', '', 0, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
WHERE email = 'seed@abuse.bench' AND NOT EXISTS (SELECT 1 FROM authors WHERE pen_name = 'abuse pen');
INSERT INTO books (author_id, category_id, title, cover_url, description, status, created_at,
                   updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $UNREAD_BOOKS)
SELECT (SELECT MIN(id) FROM authors WHERE pen_name = 'abuse pen'), (SELECT MIN(id) FROM categories),
       CONCAT('abuse-book-', n), '', REPEAT('一本很长的书。', 140), 1, UTC_TIMESTAMP(),
       UTC_TIMESTAMP() FROM s;
SQL

rss_kb() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# probe_ok PROBE_LINE BOUND: 0 when every probe was answered with code 0 within BOUND ms.
probe_ok() {
  local line=$1
  [[ $(field probe_unanswered "$line") == 0 && $(field probe_not_code0 "$line") == 0 ]] &&
    awk -v m="$(field probe_max_ms "$line")" -v b="$2" 'BEGIN {exit !(m + 0 <= b && m == m + 0)}'
}

# report NAME OK FIGURES...: one line per scenario
report() {
  local name=$1 ok=$2
  shift 2
  printf '%-15s %s %s\n' "$name" "$([[ $ok == 1 ]] && echo ok || echo FAILED)" "$*"
  [[ $ok == 1 ]] || FAILED=1
}

# load_scenario NAME BOUND_MS PROBE_PORTS HOSTILE_COMMAND...: the hostile clients (one
# command per argument, each a string run by bash) in the background, the probe meanwhile.
load_scenario() {
  local name=$1 bound=$2 ports=$3
  shift 3
  local pids=() i=0
  for command in "$@"; do
    bash -c "$command" >"$WORK/$name.$i" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  sleep 3  # the hostile connections are open before the probe starts
  # shellcheck disable=SC2086 # the ports are words
  local probe
  probe=$(ABUSE_FROM=spread "${CLIENT[@]}" probe "/category?size=20" $((SCENARIO_S - 6)) $ports)
  wait "${pids[@]}"
  local hostile ok=0
  hostile=$(cat "$WORK/$name".* | tr '\n' ' ')
  probe_ok "$probe" "$bound" && ok=1
  SCENARIO_OK=$ok
  report "$name" "$ok" "bound_ms=$bound $probe | $hostile| rss_kb A=$(rss_kb "$SERVER_A") B=$(rss_kb "$SERVER_B") C=$(rss_kb "$SERVER_C") D=$(rss_kb "$SERVER_D")"
}

# peak_rss_watch PID...: the largest VmRSS (kB) of each process, sampled every 200 ms, until
# the file $WORK/rss.stop appears; written to $WORK/rss.peak as "pid kB" lines.
peak_rss_watch() {
  rm -f "$WORK/rss.stop"
  (
    declare -A peak
    while [[ ! -e $WORK/rss.stop ]]; do
      for pid in "$@"; do
        kb=$(rss_kb "$pid")
        ((kb > ${peak[$pid]:-0})) && peak[$pid]=$kb
      done
      sleep 0.2
    done
    for pid in "$@"; do echo "$pid ${peak[$pid]:-0}"; done >"$WORK/rss.peak"
  ) &
  RSS_WATCH=$!
}

echo "Abuse: servers A=$PORT_A B=$PORT_B (one MariaDB, one Redis), C=$PORT_C (open files $FD_LIMIT), D=$PORT_D (open files $RECONNECT_FD_LIMIT); bound ${BOUND_MS} ms"
line=$(ABUSE_FROM=spread "${CLIENT[@]}" probe "/category?size=20" 5 "$PORT_A" "$PORT_B")
ok=0
probe_ok "$line" "$BOUND_MS" && ok=1
report baseline "$ok" "bound_ms=$BOUND_MS $line"

H="${CLIENT[*]}"
load_scenario slow-headers "$BOUND_MS" "$PORT_A $PORT_B" \
  "$H hold slow-headers $SLOW $SCENARIO_S $PORT_A" "$H hold slow-headers $SLOW $SCENARIO_S $PORT_B"
load_scenario slow-body "$BOUND_MS" "$PORT_A $PORT_B" \
  "$H hold slow-body $SLOW $SCENARIO_S $PORT_A" "$H hold slow-body $SLOW $SCENARIO_S $PORT_B"
load_scenario idle "$BOUND_MS" "$PORT_A $PORT_B" \
  "$H hold idle $IDLE $SCENARIO_S $PORT_A" "$H hold idle $IDLE $SCENARIO_S $PORT_B"
load_scenario fd-limit "$FD_BOUND_MS" "$PORT_C" "$H hold idle $FD_IDLE $SCENARIO_S $PORT_C"
load_scenario fd-limit-slow "$FD_BOUND_MS" "$PORT_C" \
  "$H hold slow-headers $FD_IDLE $SCENARIO_S $PORT_C"

peak_rss_watch "$SERVER_A" "$SERVER_B"
load_scenario big-bodies "$BOUND_MS" "$PORT_A $PORT_B" \
  "ABUSE_FROM=spread $H hold big-body $BIG $SCENARIO_S $PORT_A" \
  "ABUSE_FROM=spread $H hold big-body $BIG $SCENARIO_S $PORT_B"
touch "$WORK/rss.stop"
wait "$RSS_WATCH"
peak_a=$(awk -v p="$SERVER_A" '$1 == p {print $2}' "$WORK/rss.peak")
peak_b=$(awk -v p="$SERVER_B" '$1 == p {print $2}' "$WORK/rss.peak")
ok=0
((SCENARIO_OK == 1 && ${peak_a:-0} < BIG_RSS_MB * 1024 && ${peak_b:-0} < BIG_RSS_MB * 1024)) && ok=1
report big-bodies-rss "$ok" "peak rss_kb A=${peak_a:-?} B=${peak_b:-?} (bound ${BIG_RSS_MB} MB)"

load_scenario reconnect "$RECONNECT_BOUND_MS" "$PORT_D" \
  "$H hold reconnect $RECONNECT $SCENARIO_S $PORT_D"
load_scenario fd-spread "$RECONNECT_BOUND_MS" "$PORT_D" \
  "ABUSE_FROM=spread:12 $H hold reconnect $SPREAD $SCENARIO_S $PORT_D"

# Answers nobody reads: memory at the start (after one such page, which the catalogue cache
# keeps), at the peak, and a few seconds after the clients are gone.
page_bytes=$(curl -fs "http://127.0.0.1:$PORT_A/book/app/list?page=1&size=1000" | wc -c)
sleep 2
rss_start=$(rss_kb "$SERVER_A")
peak_rss_watch "$SERVER_A"
load_scenario unread-answers "$BOUND_MS" "$PORT_A" \
  "ABUSE_FROM=spread:4 $H hold unread $UNREAD $SCENARIO_S $PORT_A"
unread_ok=$SCENARIO_OK
touch "$WORK/rss.stop"
wait "$RSS_WATCH"
sleep 5
rss_end=$(rss_kb "$SERVER_A")
peak=$(awk -v p="$SERVER_A" '$1 == p {print $2}' "$WORK/rss.peak")
ok=0
((unread_ok == 1 && ${peak:-0} < UNREAD_RSS_MB * 1024 && rss_end * 10 <= rss_start * 12)) && ok=1
report unread-answers-rss "$ok" "page_bytes=$page_bytes rss_kb start=$rss_start peak=${peak:-?} end=$rss_end (peak bound ${UNREAD_RSS_MB} MB, end within 20 % of start)"

# One address holds unfinished large bodies while others upload.
bash -c "ABUSE_FROM=127.0.2.1 $H hold held-body $HELD $SCENARIO_S $PORT_A" >"$WORK/held.0" 2>&1 &
held=$!
sleep 5
line=$(ABUSE_FROM=spread "${CLIENT[@]}" uploads "$UPLOADS" 600000 "$PORT_A")
wait "$held"
refused=$(field uploads_http503 "$line")
unanswered=$(field uploads_unanswered "$line")
ok=0
((${refused:-0} == 0 && ${unanswered:-0} == 0)) && ok=1
report held-bodies "$ok" "$line | others' uploads refused ${refused:-0} of $UPLOADS | $(tr '\n' ' ' <"$WORK/held.0")"

for i in $(seq 200); do echo "{\"email\":\"r$i@abuse.bench\",\"password\":\"Abuse#123\"}"; done >"$WORK/logins"
load_scenario bcrypt-flood "$BOUND_MS" "$PORT_A $PORT_B" \
  "ABUSE_FROM=spread $H flood /user/login $WORK/logins $FLOOD $SCENARIO_S $PORT_A $PORT_B"

# Rate limits shared by the two servers. Twelve addresses send ten wrong passwords each, 20 at a
# time: within what the two servers' hashing pools take at once, so the attempts reach the
# password check (a full pool answers 503 before an attempt counts) and the ceiling is met.
for i in $(seq 120); do echo "{\"email\":\"victim@abuse.bench\",\"password\":\"Wrong#$i\"}"; done >"$WORK/wrong"
line=$(ABUSE_FROM=spread:12 "${CLIENT[@]}" burst /user/login "$WORK/wrong" 20 "$PORT_A" "$PORT_B")
mails=$("${CLIENT[@]}" mails victim@abuse.bench)
echo '{"email":"victim@abuse.bench","password":"Abuse#123"}' >"$WORK/right"
asked=$(ABUSE_FROM=127.0.0.5 "${CLIENT[@]}" burst /user/login "$WORK/right" 1 "$PORT_B")
code=$("${CLIENT[@]}" mailed-code victim@abuse.bench 0)
echo "{\"email\":\"victim@abuse.bench\",\"password\":\"Abuse#123\",\"code\":\"$code\"}" >"$WORK/right-code"
owner=$(ABUSE_FROM=127.0.0.5 "${CLIENT[@]}" burst /user/login "$WORK/right-code" 1 "$PORT_A")
checked=$(field burst_code1001 "$line")
ok=0
((${checked:-0} <= 100)) && [[ $(field burst_code0 "$owner") == 1 ]] && ok=1
report signin-account "$ok" "$line | passwords checked ${checked:-0} (ceiling 100) | owner: right password $asked; with the mailed code ($mails mail(s) before) $owner"

for i in $(seq 100); do echo "{\"username\":\"abuse-admin\",\"password\":\"Wrong#$i\"}"; done >"$WORK/admin-wrong"
line=$(ABUSE_FROM=spread:10 "${CLIENT[@]}" burst /admin/login "$WORK/admin-wrong" 20 "$PORT_A" "$PORT_B")
echo '{"username":"abuse-admin","password":"Abuse#123"}' >"$WORK/admin-right"
asked=$(ABUSE_FROM=127.0.0.8 "${CLIENT[@]}" burst /admin/login "$WORK/admin-right" 1 "$PORT_A")
trusted=$(ABUSE_FROM=127.0.9.1 "${CLIENT[@]}" burst /admin/login "$WORK/admin-right" 1 "$PORT_A")
echo "{\"username\":\"abuse-admin\",\"password\":\"Abuse#123\",\"code\":\"$("${CLIENT[@]}" totp "$TOTP_SECRET")\"}" >"$WORK/admin-code"
second=$(ABUSE_FROM=127.0.0.8 "${CLIENT[@]}" burst /admin/login "$WORK/admin-code" 1 "$PORT_B")
ok=0
[[ $(field burst_code0 "$second") == 1 && $(field burst_code0 "$trusted") == 1 ]] && ok=1
report signin-admin "$ok" "$line | right password from a fresh address $asked | from a trusted network $trusted | with the authenticator's code $second"

for i in $(seq 200); do echo "{\"email\":\"nobody$i@abuse.bench\",\"password\":\"Abuse#123\"}"; done >"$WORK/nobody"
line=$(ABUSE_FROM=127.0.0.77 "${CLIENT[@]}" burst /user/login "$WORK/nobody" 50 "$PORT_A" "$PORT_B")
sent=$(field burst_sent "$line"); refused=$(field burst_too_many_requests "$line"); through=$((${sent:-0} - ${refused:-0}))
ok=0
((through <= 50)) && ok=1
report signin-address "$ok" "$line | let through $through (limit 50)"

# The owner has a code mailed; four addresses guess five codes each and ask for more codes.
before=$("${CLIENT[@]}" mails victim2@abuse.bench)
echo '{"email":"victim2@abuse.bench"}' >"$WORK/ask"
ABUSE_FROM=127.0.0.6 "${CLIENT[@]}" burst /user/code "$WORK/ask" 1 "$PORT_A" >/dev/null
code=$("${CLIENT[@]}" mailed-code victim2@abuse.bench "$before")
for i in $(seq 20); do
  printf '{"email":"victim2@abuse.bench","password":"New#12345","password2":"New#12345","sign":"%s"}\n' \
    "$(printf 'Z%07d' "$i" | tr 0-1 2-3)"
done >"$WORK/guesses"
line=$(ABUSE_FROM=spread:4 "${CLIENT[@]}" burst /user/editPass "$WORK/guesses" 4 "$PORT_A" "$PORT_B")
for i in $(seq 5); do echo '{"email":"victim2@abuse.bench"}'; done >"$WORK/more-codes"
asked=$(ABUSE_FROM=spread:4 "${CLIENT[@]}" burst /user/code "$WORK/more-codes" 5 "$PORT_A" "$PORT_B")
echo "{\"email\":\"victim2@abuse.bench\",\"password\":\"New#12345\",\"password2\":\"New#12345\",\"sign\":\"$code\"}" >"$WORK/right-code"
after=$(ABUSE_FROM=127.0.0.7 "${CLIENT[@]}" burst /user/editPass "$WORK/right-code" 1 "$PORT_A")
compared=$(field burst_code4 "$line")
ok=0
((${compared:-0} <= 20)) && [[ $(field burst_code0 "$after") == 1 ]] && ok=1
report reset-guess "$ok" "$line | codes compared ${compared:-0} (4 addresses x lockAfter 5) | more codes asked: $asked | the owner's mailed code afterwards: $after"

for i in $(seq 100); do echo '{"email":"victim@abuse.bench"}'; done >"$WORK/codes"
line=$(ABUSE_FROM=127.0.0.88 "${CLIENT[@]}" burst /user/code "$WORK/codes" 25 "$PORT_A" "$PORT_B")
sent=$(field burst_sent "$line"); refused=$(field burst_too_many_requests "$line"); through=$((${sent:-0} - ${refused:-0}))
ok=0
((through <= 10)) && ok=1
report reset-address "$ok" "$line | let through $through (limit 10)"

for pid in "$SERVER_A" "$SERVER_B" "$SERVER_C" "$SERVER_D"; do
  kill -0 "$pid" 2>/dev/null || { echo "abuse: server $pid is gone"; FAILED=1; }
done
if ((FAILED)); then echo "abuse: FAIL"; else echo "abuse: PASS"; fi
exit "$FAILED"
