#!/usr/bin/env bash
# The console and the API docs in a real browser (tests/browser/console_test.py): Debian's
# headless Chromium through chromedriver and Selenium, against the built server on a database
# of its own in the running test stack. About a minute.
#
# Usage: scripts/test -R browser       (ctest test `browser`; scripts/test starts the stack)
# Settings (environment):
#   BROWSER_BIN         the server binary (default build-test/brimlet)
#   BROWSER_PASSWD_BIN  brimlet-passwd of the same build
#   BROWSER_PORT        the server's port (default: a free one)
#   BROWSER_OUT         screenshots and the server's log (default build-test/browser)
#   the test stack's environment (eval "$(STACK_NAME=test scripts/stack env)")
# Exit status: 0 every scenario passed, 1 one failed, 2 the run could not be set up.
set -euo pipefail
# shellcheck source=scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
cd "$BRIMLET_ROOT"

export BROWSER_BIN=${BROWSER_BIN:-$BRIMLET_ROOT/build-test/brimlet}
export BROWSER_PASSWD_BIN=${BROWSER_PASSWD_BIN:-$(dirname "$BROWSER_BIN")/brimlet-passwd}
export BROWSER_OUT=${BROWSER_OUT:-$BRIMLET_ROOT/build-test/browser}
fail() {
  printf 'browser: %s\n' "$*" >&2
  exit 2
}
[[ -x $BROWSER_BIN && -x $BROWSER_PASSWD_BIN ]] || fail "$BROWSER_BIN or $BROWSER_PASSWD_BIN is not built"
[[ -n ${MYSQL_PORT:-} && -n ${APP_CONFIG:-} && -n ${S3_ENDPOINT:-} ]] ||
  fail "no test stack in the environment (run through scripts/test)"
[[ -x /usr/bin/chromium && -x /usr/bin/chromedriver ]] ||
  fail "chromium or chromedriver is missing (scripts/install-deps --browser)"
# Debian's python3-selenium is installed for Debian's interpreter only.
/usr/bin/python3 -c 'import selenium' 2>/dev/null || fail "python3-selenium is missing (scripts/install-deps --browser)"
[[ -f web/docs/swagger-ui/swagger-ui-bundle.js ]] || fail "Swagger UI is not installed (scripts/install-deps)"
mkdir -p "$BROWSER_OUT"
rm -f "$BROWSER_OUT"/*.png
exec /usr/bin/python3 "$BRIMLET_ROOT/tests/browser/console_test.py"
