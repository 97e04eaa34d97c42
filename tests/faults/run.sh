#!/usr/bin/env bash
# Fault scenarios under a mixed load (tests/faults/faults.py): Redis stopped and frozen, MariaDB
# killed and frozen, the S3 stand-in stopped and frozen, SIGTERM under load; then the written rows
# are compared with every answer and `brimlet ledger-audit` runs. Loopback only, on a stack of its
# own (its own ports and folder), stopped again at the end. About a minute and a half.
#
# Usage: tests/faults/run.sh
# Settings (environment):
#   FAULTS_BIN         the server binary (default: a Release build into build/, as scripts/run)
#   FAULTS_PASSWD_BIN  brimlet-passwd of the same build
#   FAULTS_MYSQL_PORT 17306  FAULTS_REDIS_PORT 17379  FAULTS_S3_PORT 17569  FAULTS_PORT 17089
#   FAULTS_STACK_DIR   the stack's folder (default .stack/faults)
#   FAULTS_SLACK       seconds allowed beyond a configured timeout (default 1.5)
#   FAULTS_SCENARIOS   a comma-separated subset, e.g. redis-frozen,mysql-killed (default: all)
#   FAULTS_KEEP_STACK  1: leave the stack running afterwards (to look at its logs and rows)
#   FAULTS_DUMP        a file that gets every answer of the load, one JSON object a line
# Exit status: 0 every promise held, 1 one broke (named in the scenario's line), 2 the run could
# not be set up.
set -euo pipefail
# shellcheck source=scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
cd "$BRIMLET_ROOT"

bash scripts/install-deps
command -v python3 >/dev/null 2>&1 || die "faults: python3 is not installed"

if [[ -z ${FAULTS_BIN:-} ]]; then
  build=$BRIMLET_ROOT/build
  say "faults: building build/brimlet (Release; log build/build.log)"
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
    -DBRIMLET_BENCH=OFF >"$build/build.log" 2>&1 || die "faults: cmake failed (build/build.log)"
  ninja -C "$build" ${NINJA_JOBS:+-j"$NINJA_JOBS"} brimlet brimlet-passwd >>"$build/build.log" 2>&1 ||
    die "faults: build failed (build/build.log)"
  FAULTS_BIN=$build/brimlet
  FAULTS_PASSWD_BIN=$build/brimlet-passwd
fi
FAULTS_PASSWD_BIN=${FAULTS_PASSWD_BIN:-$(dirname "$FAULTS_BIN")/brimlet-passwd}
[[ -x $FAULTS_BIN && -x $FAULTS_PASSWD_BIN ]] ||
  die "faults: $FAULTS_BIN or $FAULTS_PASSWD_BIN is not built"

export FAULTS_ROOT=$BRIMLET_ROOT FAULTS_BIN FAULTS_PASSWD_BIN
export FAULTS_STACK_DIR=${FAULTS_STACK_DIR:-$BRIMLET_ROOT/.stack/faults}
export FAULTS_MYSQL_PORT=${FAULTS_MYSQL_PORT:-17306}
export FAULTS_REDIS_PORT=${FAULTS_REDIS_PORT:-17379}
export FAULTS_S3_PORT=${FAULTS_S3_PORT:-17569}
export FAULTS_PORT=${FAULTS_PORT:-17089}
exec python3 "$BRIMLET_ROOT/tests/faults/faults.py"
