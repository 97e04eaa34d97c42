#!/usr/bin/env bash
# The cost of identity on the request path, in one run:
#  - GET /category with a valid token (token check, Redis EXISTS, policy) against the same route
#    as a guest; goal: the token costs at most 10 %;
#  - POST /user/login against the bcrypt ceiling of this machine's cores; goal >= 0.9.
# Informational: always exits 0.
set -u
source "$(dirname "$0")/lib.sh"
CORES="$(nproc)"
trap bench_cleanup EXIT

bench_build brimlet bench_bcrypt || { echo "auth_bench: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "auth_bench: stack failed ($BUILD/bench-stack.log)"; exit 0; }
echo "DELETE FROM users WHERE email = 'bench@example.com';" | bench_sql
bench_server_start 64 32 || exit 0

curl -fs -XPOST "http://127.0.0.1:$PORT/user/register" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"Bench#123","password2":"Bench#123"}' >/dev/null
TOKEN=$(curl -fs -XPOST "http://127.0.0.1:$PORT/user/login" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"Bench#123"}' |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')

guest=$(wrk_rate 64 "/category?size=20")
signed=$(wrk_rate 64 "/category?size=20" -H "Authorization: Bearer $TOKEN")
echo "GET /category as guest: ${guest:-?} requests/s; with a token: ${signed:-?} requests/s"
ratio "  token/guest (goal >= 0.90)" "${signed:-0}" "${guest:-0}"

LUA="$BUILD/bench-login.lua"
cat >"$LUA" <<'LUA'
wrk.method = "POST"
wrk.body = '{"email":"bench@example.com","password":"Bench#123"}'
wrk.headers["Content-Type"] = "application/json"
LUA
login=$(wrk_rate "$((CORES * 2))" "/user/login" -s "$LUA")
ceiling=$("$BUILD/bench/bench_bcrypt" "$CORES" "${DURATION%s}")
echo "POST /user/login: ${login:-?} requests/s; bcrypt ceiling on $CORES cores: ${ceiling:-?} verifications/s"
ratio "  login/bcrypt (goal >= 0.90)" "${login:-0}" "${ceiling:-0}"
exit 0
