# shellcheck shell=bash
# Shared helpers of the local scripts (sourced, not run).

# The repository root: the folder above scripts/.
BRIMLET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export BRIMLET_ROOT

say() { printf '%s\n' "$*" >&2; }
die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# rand_string LENGTH [CLASS]: random text from /dev/urandom; CLASS is alnum (default), digits or
# base32 (RFC 4648's alphabet: secrets of authenticator apps).
rand_string() {
  local length=$1 class=${2:-alnum} chars out='' byte
  case $class in
    alnum) chars='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789' ;;
    digits) chars='0123456789' ;;
    base32) chars='ABCDEFGHIJKLMNOPQRSTUVWXYZ234567' ;;
    *) die "rand_string: unknown class $class" ;;
  esac
  local n=${#chars} limit=$((256 - 256 % ${#chars}))
  while ((${#out} < length)); do
    for byte in $(od -An -N64 -tu1 /dev/urandom); do
      ((byte < limit)) || continue # rejection keeps every character equally likely
      out+=${chars:byte%n:1}
      ((${#out} < length)) || break
    done
  done
  printf '%s' "$out"
}

# rand_password LENGTH: letters and digits with at least one upper-case, lower-case and digit.
rand_password() {
  local candidate
  while :; do
    candidate=$(rand_string "$1")
    [[ $candidate =~ [A-Z] && $candidate =~ [a-z] && $candidate =~ [0-9] ]] && break
  done
  printf '%s' "$candidate"
}

# wait_for SECONDS COMMAND...: retries COMMAND every 0.1 s until it succeeds or time runs out.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# port_open PORT: something accepts TCP connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# port_bindable PORT: a listener with SO_REUSEADDR (as MariaDB, Galera, Redis, nginx and the
# server set it) could bind 127.0.0.1:PORT now. It cannot while another socket without that
# option holds the port, such as a client connection that got it as its local end (a port inside
# the ephemeral range), even one that waits in TIME-WAIT.
port_bindable() {
  python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

# wait_port_free PORT WHAT: dies when something listens on PORT; else waits (up to 2 minutes)
# until a listener could bind it.
wait_port_free() {
  port_open "$1" && die "$2: port $1 is taken by another process"
  if ! port_bindable "$1"; then
    say "$2: port $1 is held by another socket; waiting until it is free"
    wait_for 120 port_bindable "$1" || die "$2: port $1 stays in use"
  fi
}

# process_running PID: the process exists and has not ended (a zombie has ended: only its
# parent, often init for the daemons here, has not collected it yet, which may take seconds).
process_running() {
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  [[ ${stat##*) } != Z* ]]
}

process_gone() { ! process_running "$1"; }

# pid_alive PIDFILE: the process named in PIDFILE runs.
pid_alive() {
  local pid
  [[ -s $1 ]] || return 1
  pid=$(<"$1")
  [[ $pid =~ ^[0-9]+$ ]] && process_running "$pid"
}

# stop_pid PIDFILE NAME [SIGNAL]: SIGNAL (TERM) to the process of PIDFILE, wait up to 30 s, then
# KILL it.
stop_pid() {
  local file=$1 name=$2 signal=${3:-TERM} pid
  if ! pid_alive "$file"; then
    rm -f "$file"
    return 0
  fi
  pid=$(<"$file")
  kill "-$signal" "$pid" 2>/dev/null || true
  if ! wait_for 30 process_gone "$pid"; then
    say "$name (pid $pid) did not stop in 30 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
    wait_for 5 process_gone "$pid" || true
  fi
  rm -f "$file"
}
