# shellcheck shell=bash
# The cluster stack of scripts/stack (STACK_NAME=cluster, `scripts/stack cluster`): three MariaDB
# Galera nodes, a Redis primary with one replica and three Sentinels, the S3 stand-in, three
# server processes (each on its own address and its own node, finding the Redis primary through
# the Sentinels) and nginx in front of them, all on loopback, with their data under $STACK_DIR.
# Sourced by scripts/stack after its settings; uses its helpers (start_redis, start_s3,
# prepare_database, mysql_password) and those of lib/common.sh and lib/config.sh.
#
# Ports, all from CLUSTER_BASE (default 17000, below the ephemeral range):
#   nginx BASE+80, servers BASE+81..83, node N: SQL BASE+300+N, group communication BASE+310+N,
#   IST BASE+320+N, SST BASE+330+N; Redis BASE+379 (the first primary) and S3 BASE+569 unless
#   REDIS_PORT / S3_PORT; the Redis replica BASE+380, Sentinel N BASE+390+N.
# Data: $STACK_DIR/galera/nodeN (my.cnf, data, logs), servers/ (configuration, one folder per
# process), nginx/ (generated configuration, logs), redis2/ (the replica), sentinel/sN (each
# Sentinel's file, which it rewrites with what it learns, and its log), plus the redis/, s3/ and
# mysql/ folders of a normal stack (mysql/ keeps only the generated password and the migration
# log).
#
# CLUSTER_DB=single runs one plain MariaDB instead (the normal stack's, on node 1's SQL port), which
# all three servers share: the same front on one database, for comparison (bench/cluster_curve.sh).
# CLUSTER_REDIS=single runs one Redis without replica and Sentinels, which the servers address
# directly (as before the Sentinels came).
# CLUSTER_HEALTH_CHECK=0 leaves nginx's upstream list alone (no active health check).
# CLUSTER_LOG_LEVEL (info), CLUSTER_TRANSACTION_RETRIES (10) and CLUSTER_CAUSAL_READS (signedIn)
# go into the servers' files; any APP_* variable of the environment reaches every server.
# CLUSTER_SENTINEL_DOWN_MS (1000): how long the primary must not answer before the Sentinels
# take it for down and promote the replica.
# CLUSTER_GALERA_TIMEOUTS: how soon the Galera nodes give up on a silent member, which stops
# every write of the cluster until they do. `fast` (the default): suspected after 1 s without a
# message, so a killed node stalls writes for 1.3-1.6 s (Galera's own 5 s suspicion stalled
# them for 6.2 s); `default`: Galera's own values; anything else: wsrep_provider_options text
# ("evs.suspect_timeout=PT3S;..."). See docs/DEPLOYMENT.md, "A node lost", for the trade-off.

CLUSTER_NODES=3
CLUSTER_DB=${CLUSTER_DB:-galera}
CLUSTER_REDIS=${CLUSTER_REDIS:-sentinel}
REDIS_NODES=2
SENTINELS=3
REDIS_MASTER_NAME=${REDIS_MASTER_NAME:-brimlet}
GALERA_PROVIDER=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

cluster_ports() {
  CLUSTER_BASE=${CLUSTER_BASE:-17000}
  NGINX_PORT=$((CLUSTER_BASE + 80))
  GALERA_DIR=$STACK_DIR/galera
  SERVERS_DIR=$STACK_DIR/servers
  NGINX_DIR=$STACK_DIR/nginx
  CLUSTER_CONFIG=$SERVERS_DIR/config.yaml
}
node_dir() { printf '%s/node%s' "$GALERA_DIR" "$1"; }
node_sql_port() { echo $((CLUSTER_BASE + 300 + $1)); }
node_gcomm_port() { echo $((CLUSTER_BASE + 310 + $1)); }
node_ist_port() { echo $((CLUSTER_BASE + 320 + $1)); }
node_sst_port() { echo $((CLUSTER_BASE + 330 + $1)); }
server_port() { echo $((CLUSTER_BASE + 80 + $1)); }
# The database port of server N: its own Galera node, or the one MariaDB.
server_db_port() { if [[ $CLUSTER_DB == single ]]; then echo "$MYSQL_PORT"; else node_sql_port "$1"; fi; }
# A Unix socket path is limited to 107 bytes; a deep checkout gets its sockets under /tmp.
node_socket() {
  local socket
  socket=$(node_dir "$1")/mysqld.sock
  if ((${#socket} > 100)); then
    socket=/tmp/brimlet-$(printf '%s' "$STACK_DIR" | md5sum | cut -c1-12)-node$1.sock
  fi
  printf '%s' "$socket"
}

node_sql() { # node_sql N ARGS...: the client as root on node N's socket
  local n=$1
  shift
  mariadb --no-defaults --host=localhost --socket="$(node_socket "$n")" -uroot "$@"
}
node_state() { node_sql "$1" -N -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2; }
node_synced() { [[ $(node_state "$1") == Synced ]]; }
node_running() { pid_alive "$(node_dir "$1")/mysqld.pid"; }

# The group-communication timeouts of CLUSTER_GALERA_TIMEOUTS, as wsrep_provider_options text
# (with a leading ';'). A silent node is suspected after evs.suspect_timeout (checked every
# evs.inactive_check_period); the others then agree on the new membership in rounds of
# evs.join_retrans_period, the second round usually (the node that suspects last joins it):
# the stall is about the suspicion plus one round. Keepalives (evs.keepalive_period) stay well
# inside the suspicion, so that an idle but live node is never suspected; the install of the
# new membership may take evs.install_timeout, no less than evs.inactive_timeout (with less, a
# slow round left each survivor alone and without quorum here).
galera_timeouts() {
  case ${CLUSTER_GALERA_TIMEOUTS:-fast} in
    default) ;;
    fast) printf ';%s' evs.keepalive_period=PT0.3S evs.inactive_check_period=PT0.2S \
      evs.suspect_timeout=PT1S evs.inactive_timeout=PT3S evs.install_timeout=PT3S \
      evs.join_retrans_period=PT0.5S ;;
    *) printf ';%s' "$CLUSTER_GALERA_TIMEOUTS" ;;
  esac
}

write_node_config() {
  local n=$1 dir gcomm="" i
  dir=$(node_dir "$n")
  for i in $(seq "$CLUSTER_NODES"); do gcomm+="${gcomm:+,}127.0.0.1:$(node_gcomm_port "$i")"; done
  mkdir -p "$dir/data" "$dir/tmp"
  cat >"$dir/my.cnf" <<CNF
# Galera node $n of the local cluster (written by scripts/stack cluster).
[mysqld]
# rsync SST needs an unprivileged server: its rsync daemon drops to nobody.
user=mysql
datadir=$dir/data
tmpdir=$dir/tmp
socket=$(node_socket "$n")
pid-file=$dir/mysqld.pid
log-error=$dir/err.log
bind-address=127.0.0.1
port=$(node_sql_port "$n")
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
default-time-zone=+00:00
skip-name-resolve
max-connections=1000
binlog_format=ROW
# The migrations' triggers, created by the application user (no SUPER).
log_bin_trust_function_creators=1
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
wsrep_on=ON
wsrep_provider=$GALERA_PROVIDER
wsrep_cluster_name=brimlet
wsrep_cluster_address=gcomm://$gcomm
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1:$(node_gcomm_port "$n")
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$(node_gcomm_port "$n");ist.recv_addr=127.0.0.1:$(node_ist_port "$n")$(galera_timeouts)"
wsrep_sst_receive_address=127.0.0.1:$(node_sst_port "$n")
wsrep_sst_method=rsync
wsrep_slave_threads=4
[sst]
sst-log-archive-dir=$dir/sst_log_archive
CNF
}

# The position a node saved in grastate.dat; seqno -1 after a crash (then --wsrep-recover finds
# the real one in InnoDB).
grastate_value() {
  local file
  file=$(node_dir "$1")/data/grastate.dat
  [[ -s $file ]] && awk -v k="$2:" '$1 == k {print $2}' "$file"
  return 0
}

# recover_position N: uuid:seqno of node N's last committed write (empty if unknown).
recover_position() {
  local dir log
  dir=$(node_dir "$1")
  log=$dir/recover.log
  rm -f "$log"
  mariadbd --defaults-file="$dir/my.cnf" --wsrep-recover --log-error="$log" >/dev/null 2>&1 || true
  sed -n 's/.*Recovered position: *\([0-9a-f-]*:-\{0,1\}[0-9]*\).*/\1/p' "$log" 2>/dev/null | tail -1
}

# start_node N [ARGS...]: starts node N (already written and owned by mysql) and waits until it
# is Synced. A node whose saved seqno is -1 (killed) gets its recovered position, so that it
# joins by incremental state transfer instead of a full copy.
start_node() {
  local n=$1 dir position=() seqno recovered
  shift
  dir=$(node_dir "$n")
  if node_running "$n" && node_synced "$n"; then
    say "galera: node $n already running on 127.0.0.1:$(node_sql_port "$n")"
    return 0
  fi
  local port
  for port in "$(node_sql_port "$n")" "$(node_gcomm_port "$n")" "$(node_ist_port "$n")" "$(node_sst_port "$n")"; do
    wait_port_free "$port" "galera: node $n"
  done
  seqno=$(grastate_value "$n" seqno)
  if [[ $seqno == -1 ]]; then
    recovered=$(recover_position "$n")
    [[ -n $recovered ]] && position=(--wsrep-start-position="$recovered")
  fi
  rm -f "$dir/mysqld.pid"
  setsid nohup mariadbd --defaults-file="$dir/my.cnf" "${position[@]}" "$@" \
    </dev/null >"$dir/stdout.log" 2>&1 &
  if ! wait_for 120 node_synced "$n"; then
    tail -20 "$dir/err.log" >&2 || true
    die "galera: node $n not Synced after 120 s (log: $dir/err.log)"
  fi
  wait_for 10 test -s "$dir/mysqld.pid" || die "galera: no pid file $dir/mysqld.pid"
  say "galera: node $n Synced on 127.0.0.1:$(node_sql_port "$n") (cluster size $(node_sql "$n" -N -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2))"
}

start_galera() {
  local n running=0 fresh=0 first=""
  if ! command -v mariadbd >/dev/null || [[ ! -e $GALERA_PROVIDER ]]; then
    die "galera: mariadb-server or galera-4 is missing; run scripts/install-deps --cluster"
  fi
  id mysql >/dev/null 2>&1 || die "galera: no system user mysql (it comes with mariadb-server)"
  [[ -d $GALERA_DIR/node1/data/mysql ]] || fresh=1
  if ((fresh)); then rm -rf "$GALERA_DIR"; fi
  for n in $(seq "$CLUSTER_NODES"); do write_node_config "$n"; done
  chown -R mysql:mysql "$GALERA_DIR"
  if ((fresh)); then
    mariadb-install-db --defaults-file="$GALERA_DIR/node1/my.cnf" --user=mysql --skip-test-db \
      --auth-root-authentication-method=socket >"$GALERA_DIR/node1/install.log" 2>&1 ||
      { tail -20 "$GALERA_DIR/node1/install.log" >&2; die "galera: mariadb-install-db failed"; }
    start_node 1 --wsrep-new-cluster
  else
    for n in $(seq "$CLUSTER_NODES"); do
      node_running "$n" && node_synced "$n" && running=1
    done
    if ((running == 0)); then
      # No member runs: the cluster is bootstrapped from the node that stopped last (its
      # grastate says safe_to_bootstrap), else from the one with the newest recovered write.
      for n in $(seq "$CLUSTER_NODES"); do
        [[ $(grastate_value "$n" safe_to_bootstrap) == 1 ]] && { first=$n; break; }
      done
      if [[ -z $first ]]; then
        local best=-2 position seqno
        for n in $(seq "$CLUSTER_NODES"); do
          [[ -s $(node_dir "$n")/data/grastate.dat ]] || continue
          position=$(recover_position "$n")
          seqno=${position##*:}
          [[ $seqno =~ ^-?[0-9]+$ ]] || continue
          if ((seqno > best)); then best=$seqno first=$n; fi
        done
        [[ -n $first ]] || die "galera: no node can bootstrap the cluster (see $GALERA_DIR/node*/recover.log)"
        sed -i 's/^safe_to_bootstrap: .*/safe_to_bootstrap: 1/' "$(node_dir "$first")/data/grastate.dat"
      fi
      start_node "$first" --wsrep-new-cluster
    fi
  fi
  for n in $(seq "$CLUSTER_NODES"); do start_node "$n"; done
}

stop_galera() {
  local n
  [[ -d $GALERA_DIR ]] || return 0
  # The last one stopped is the one that may bootstrap the cluster again.
  for n in $(seq "$CLUSTER_NODES" -1 1); do
    [[ -d $(node_dir "$n") ]] || continue
    stop_pid "$(node_dir "$n")/mysqld.pid" "galera node $n"
  done
  say "galera: stopped"
}

# --- Redis: a primary, a replica and three Sentinels -------------------------------------------

# Redis node 1 is the normal stack's Redis (REDIS_PORT, REDIS_DIR): the primary of a fresh stack.
redis_node_port() { if (($1 == 1)); then echo "$REDIS_PORT"; else echo $((CLUSTER_BASE + 378 + $1)); fi; }
redis_node_dir() { if (($1 == 1)); then printf '%s' "$REDIS_DIR"; else printf '%s/redis%s' "$STACK_DIR" "$1"; fi; }
redis_node_cli() {
  local n=$1
  shift
  redis-cli -h 127.0.0.1 -p "$(redis_node_port "$n")" "$@"
}
redis_node_ready() { [[ $(redis_node_cli "$1" ping 2>/dev/null) == PONG ]]; }
redis_node_role() { redis_node_cli "$1" --raw role 2>/dev/null | head -1; }
sentinel_port() { echo $((CLUSTER_BASE + 390 + $1)); }
sentinel_dir() { printf '%s/sentinel/s%s' "$STACK_DIR" "$1"; }
sentinel_cli() {
  local n=$1
  shift
  redis-cli -h 127.0.0.1 -p "$(sentinel_port "$n")" "$@"
}
sentinel_ready() { [[ $(sentinel_cli "$1" ping 2>/dev/null) == PONG ]]; }
# The servers' setting: every Sentinel's address.
sentinel_list() {
  local n list=""
  for n in $(seq "$SENTINELS"); do list+="${list:+,}127.0.0.1:$(sentinel_port "$n")"; done
  printf '%s' "$list"
}

# "host port" of the primary, as the first Sentinel that answers names it; fails when none does.
sentinel_primary() {
  local n out
  for n in $(seq "$SENTINELS"); do
    out=$(sentinel_cli "$n" --raw sentinel get-master-addr-by-name "$REDIS_MASTER_NAME" 2>/dev/null | paste -sd' ')
    if [[ $out =~ ^[^\ ]+\ [0-9]+$ ]]; then
      echo "$out"
      return 0
    fi
  done
  return 1
}

# Every Sentinel sees the primary, a replica and the other Sentinels: a failover can be agreed.
sentinels_agree() {
  local n fields
  for n in $(seq "$SENTINELS"); do
    fields=$(sentinel_cli "$n" --raw sentinel master "$REDIS_MASTER_NAME" 2>/dev/null |
      awk 'NR % 2 == 1 {k = $0} NR % 2 == 0 {v[k] = $0} END {print v["num-slaves"] + 0, v["num-other-sentinels"] + 0}')
    [[ $fields == "$((REDIS_NODES - 1)) $((SENTINELS - 1))" ]] || return 1
  done
}

# start_redis_node N: a node that is not running starts as a replica of the primary the
# Sentinels name (it may have been the primary itself before a failover: the Sentinels would
# turn it into a replica anyway), or, before the Sentinels run, of node 1. It keeps its data
# as the normal stack's Redis does (REDIS_PERSIST): a primary killed and started again before
# the Sentinels noticed comes back with its data, where one without persistence would come back
# empty and its replica would copy the empty data set.
start_redis_node() {
  local n=$1 dir port primary replica_of=() role
  dir=$(redis_node_dir "$n")
  port=$(redis_node_port "$n")
  if pid_alive "$dir/redis.pid" && redis_node_ready "$n"; then
    say "redis $n: already running on 127.0.0.1:$port ($(redis_node_role "$n"))"
    return
  fi
  mkdir -p "$dir"
  wait_port_free "$port" "redis $n"
  primary=$(sentinel_primary || true)
  if [[ -n $primary && $primary != "127.0.0.1 $port" ]]; then
    read -r -a replica_of <<<"--replicaof $primary"
  elif [[ -z $primary ]] && ((n > 1)); then
    replica_of=(--replicaof 127.0.0.1 "$(redis_node_port 1)")
  fi
  rm -f "$dir/redis.pid"
  redis-server --bind 127.0.0.1 --port "$port" "${REDIS_PERSIST[@]}" \
    --daemonize yes --pidfile "$dir/redis.pid" --dir "$dir" --logfile "$dir/redis.log" \
    "${replica_of[@]}" </dev/null >/dev/null 2>&1 ||
    die "redis $n: redis-server failed (log: $dir/redis.log)"
  wait_for 20 redis_node_ready "$n" || die "redis $n: not ready after 20 s (log: $dir/redis.log)"
  wait_for 5 test -s "$dir/redis.pid" || die "redis $n: no pid file $dir/redis.pid"
  role=primary
  ((${#replica_of[@]} == 0)) || role="replica of ${replica_of[1]}:${replica_of[2]}"
  say "redis $n: started on 127.0.0.1:$port ($role)"
}

start_sentinel() {
  local n=$1 dir port
  dir=$(sentinel_dir "$n")
  port=$(sentinel_port "$n")
  if pid_alive "$dir/sentinel.pid" && sentinel_ready "$n"; then
    say "sentinel $n: already running on 127.0.0.1:$port"
    return
  fi
  mkdir -p "$dir"
  wait_port_free "$port" "sentinel $n"
  # A Sentinel rewrites its file with what it learns (the replicas, the other Sentinels, the
  # current primary and epoch): written once per stack, kept across restarts.
  if [[ ! -s $dir/sentinel.conf ]]; then
    cat >"$dir/sentinel.conf" <<CONF
# Sentinel $n of the local cluster (written by scripts/stack cluster, then rewritten by Sentinel).
port $port
bind 127.0.0.1
daemonize yes
pidfile $dir/sentinel.pid
logfile $dir/sentinel.log
dir $dir
sentinel monitor $REDIS_MASTER_NAME 127.0.0.1 $(redis_node_port 1) 2
sentinel down-after-milliseconds $REDIS_MASTER_NAME ${CLUSTER_SENTINEL_DOWN_MS:-1000}
sentinel failover-timeout $REDIS_MASTER_NAME 10000
sentinel parallel-syncs $REDIS_MASTER_NAME 1
CONF
  fi
  rm -f "$dir/sentinel.pid"
  redis-sentinel "$dir/sentinel.conf" </dev/null >/dev/null 2>&1 ||
    die "sentinel $n: redis-sentinel failed (log: $dir/sentinel.log)"
  wait_for 20 sentinel_ready "$n" || die "sentinel $n: not ready after 20 s (log: $dir/sentinel.log)"
  wait_for 5 test -s "$dir/sentinel.pid" || die "sentinel $n: no pid file $dir/sentinel.pid"
  say "sentinel $n: started on 127.0.0.1:$port"
}

start_redis_cluster() {
  local n
  if [[ $CLUSTER_REDIS == single ]]; then
    start_redis
    return
  fi
  [[ $CLUSTER_REDIS == sentinel ]] || die "CLUSTER_REDIS must be sentinel or single, not '$CLUSTER_REDIS'"
  command -v redis-sentinel >/dev/null || die "redis: redis-sentinel is missing; run scripts/install-deps --cluster"
  for n in $(seq "$REDIS_NODES"); do start_redis_node "$n"; done
  for n in $(seq "$SENTINELS"); do start_sentinel "$n"; done
  # They find the replica and each other through the primary (hello messages every 2 s).
  wait_for 30 sentinels_agree || die "redis: the Sentinels do not all see the replica and each other after 30 s (logs: $STACK_DIR/sentinel/s*/sentinel.log)"
  say "redis: primary $(sentinel_primary | tr ' ' :) as the Sentinels name it ($REDIS_MASTER_NAME; Sentinels $(sentinel_list))"
}

stop_redis_cluster() {
  local n
  # The Sentinels first, so that stopping the primary starts no failover.
  for n in $(seq "$SENTINELS"); do
    [[ -d $(sentinel_dir "$n") ]] && stop_pid "$(sentinel_dir "$n")/sentinel.pid" "sentinel $n"
  done
  for n in $(seq "$REDIS_NODES" -1 1); do
    [[ -d $(redis_node_dir "$n") ]] && stop_pid "$(redis_node_dir "$n")/redis.pid" "redis $n"
  done
  say "redis: stopped"
}

# --- Server processes ---------------------------------------------------------------------------

server_ready() { [[ $(curl -s -o /dev/null -w '%{http_code}' -m 2 "http://127.0.0.1:$1/readyz") == 200 ]]; }

# One configuration with the shared secrets (every process must sign and check the same tokens),
# written once per stack; each process gets a copy with its own address, node and log file, and
# more reruns of a unit of work after a conflict than the example's 3: on a multi-primary
# cluster 20 requests at once on one row (a book's rating, an author's follower count) lose
# certification again and again, and 3 reruns left 15-30 % of them answering an error here
# (CLUSTER_TRANSACTION_RETRIES, default 10). The processes share the machine's cores: each runs
# its share of event loops (CLUSTER_LOOPS, default cores / processes, at least 2). Reads of
# signed-in callers, and the catalogue cache's own reads for everyone, are causal
# (database.default.causalReads signedIn, CLUSTER_CAUSAL_READS): a node answers them only after
# applying every write the cluster committed before them, so what one process wrote through its
# node is what the others read next through theirs, which the catalogue cache relies on. nginx in front
# is their one client address: it is a trusted proxy, so its connections are not held to the
# per-address bound and the rate limits count the client it forwards for.
write_server_configs() {
  local n sets loops=${CLUSTER_LOOPS:-$(($(nproc) / CLUSTER_NODES))}
  ((loops >= 2)) || loops=2
  if [[ ! -s $CLUSTER_CONFIG ]]; then
    MYSQL_HOST=127.0.0.1 REDIS_HOST=127.0.0.1 MYSQL_PASSWORD=$(mysql_password) \
      S3_ENDPOINT=http://127.0.0.1:$S3_PORT \
      write_app_config "$CLUSTER_CONFIG" "$BRIMLET_ROOT/config/permission.conf"
  fi
  for n in $(seq "$CLUSTER_NODES"); do
    mkdir -p "$SERVERS_DIR/server$n"
    sets=$(printf '%s\n' "server.address=127.0.0.1:$(server_port "$n")" \
      "database.default.port=$(server_db_port "$n")" "logger.level=${CLUSTER_LOG_LEVEL:-info}" \
      "database.default.transactionRetries=${CLUSTER_TRANSACTION_RETRIES:-10}" \
      "database.default.causalReads=${CLUSTER_CAUSAL_READS:-signedIn}" \
      "server.loops=$loops" "rateLimit.trustedProxies=127.0.0.1" \
      "logger.path=$SERVERS_DIR/server$n/brimlet.log")
    if [[ $CLUSTER_REDIS == sentinel ]]; then
      sets+=$'\n'"redis.default.sentinels=$(sentinel_list)"$'\n'"redis.default.masterName=$REDIS_MASTER_NAME"
    fi
    (umask 077 && awk -f "$BRIMLET_ROOT/scripts/lib/yaml_set.awk" -v sets="$sets" \
      "$CLUSTER_CONFIG" >"$SERVERS_DIR/server$n/config.yaml")
  done
}

start_servers() {
  local n dir port
  [[ -x $BRIMLET_BIN ]] ||
    die "servers: $BRIMLET_BIN is not built (scripts/run builds build/brimlet, Release)"
  write_server_configs
  for n in $(seq "$CLUSTER_NODES"); do
    dir=$SERVERS_DIR/server$n
    port=$(server_port "$n")
    # A process that runs but is not ready (its database or Redis just came back) gets the time
    # its readiness probe needs; a second one would find the port taken.
    if pid_alive "$dir/brimlet.pid"; then
      wait_for 30 server_ready "$port" || die "server $n: running but not ready after 30 s (log: $dir/brimlet.log)"
      say "server $n: already running on 127.0.0.1:$port"
      continue
    fi
    wait_port_free "$port" "server $n"
    # A background subshell that execs: it is no process-group leader, so setsid and nohup exec
    # in place too and $! is the server's own id.
    (
      cd "$dir" || exit 1
      APP_CONFIG=$dir/config.yaml exec setsid nohup "$BRIMLET_BIN" </dev/null >"$dir/stdout.log" 2>&1
    ) &
    echo $! >"$dir/brimlet.pid"
    if ! wait_for 30 server_ready "$port"; then
      tail -20 "$dir/stdout.log" "$dir/brimlet.log" >&2 2>/dev/null || true
      die "server $n: not ready after 30 s (log: $dir/brimlet.log)"
    fi
    say "server $n: started on http://127.0.0.1:$port (database port $(server_db_port "$n"), log $dir/brimlet.log)"
  done
}

# The whole stack stops: SIGINT, which skips the drain that SIGTERM begins with (the balancer
# stops too).
stop_servers() {
  local n
  for n in $(seq "$CLUSTER_NODES"); do stop_pid "$SERVERS_DIR/server$n/brimlet.pid" "server $n" INT; done
  say "servers: stopped"
}

# --- nginx and its health check ------------------------------------------------------------------

# write_upstream [DOWN...]: the servers nginx balances over; the ones listed are marked down.
# UPSTREAM_BALANCE=token sends every request of one token (one signed-in client) to one server,
# hashing the Authorization header, instead of round-robin.
write_upstream() {
  local n out=$NGINX_DIR/upstream.conf
  {
    echo "# Written by scripts/stack (the health check rewrites it); servers marked down failed /readyz."
    echo "upstream brimlet {"
    # shellcheck disable=SC2016 # an nginx variable
    if [[ ${UPSTREAM_BALANCE:-} == token ]]; then echo '  hash $http_authorization consistent;'; fi
    
    for n in $(seq "$CLUSTER_NODES"); do
      printf '  server 127.0.0.1:%s max_fails=2 fail_timeout=5s%s;\n' "$(server_port "$n")" \
        "$([[ " $* " == *" $n "* ]] && echo ' down')"
    done
    echo "  keepalive 64;"
    echo "}"
  } >"$out.tmp"
  mv "$out.tmp" "$out"
}

write_nginx_config() {
  mkdir -p "$NGINX_DIR/logs" "$NGINX_DIR/tmp"
  write_upstream "" # none marked down
  cat >"$NGINX_DIR/nginx.conf" <<CONF
# nginx in front of the three server processes (written by scripts/stack cluster).
worker_processes 2;
pid $NGINX_DIR/nginx.pid;
error_log $NGINX_DIR/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $NGINX_DIR/tmp/body;
  proxy_temp_path $NGINX_DIR/tmp/proxy;
  fastcgi_temp_path $NGINX_DIR/tmp/fastcgi;
  uwsgi_temp_path $NGINX_DIR/tmp/uwsgi;
  scgi_temp_path $NGINX_DIR/tmp/scgi;
  client_max_body_size 2m;
  include $NGINX_DIR/upstream.conf;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      proxy_pass http://brimlet;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_set_header X-Forwarded-For \$remote_addr;
      # Passive fail-over: a server that refuses the connection, times out or answers 502-504 is
      # skipped for fail_timeout after max_fails such failures, and the request goes to the next
      # one. POST is passed on only when it was never sent (nginx's rule for non-idempotent
      # requests), so a purchase is never sent twice.
      proxy_next_upstream error timeout http_502 http_503 http_504;
      proxy_next_upstream_tries 3;
      proxy_connect_timeout 1s;
      proxy_read_timeout 30s;
      # Which server answered (the cluster tests count how requests spread).
      add_header X-Upstream \$upstream_addr always;
    }
    # The balancer's own liveness (not passed on).
    location = /nginx-status { return 200 "ok\n"; }
  }
}
CONF
}

nginx_cmd() { nginx -p "$NGINX_DIR" -c "$NGINX_DIR/nginx.conf" "$@"; }

start_nginx() {
  command -v nginx >/dev/null || die "nginx: not installed; run scripts/install-deps --cluster"
  if pid_alive "$NGINX_DIR/nginx.pid" && port_open "$NGINX_PORT"; then
    say "nginx: already running on 127.0.0.1:$NGINX_PORT"
  else
    write_nginx_config
    wait_port_free "$NGINX_PORT" nginx
    nginx_cmd -t >"$NGINX_DIR/logs/check.log" 2>&1 ||
      { cat "$NGINX_DIR/logs/check.log" >&2; die "nginx: configuration refused"; }
    nginx_cmd </dev/null >/dev/null 2>&1 || die "nginx: did not start (log: $NGINX_DIR/logs/error.log)"
    wait_for 10 port_open "$NGINX_PORT" || die "nginx: not listening after 10 s"
    say "nginx: started on http://127.0.0.1:$NGINX_PORT (round-robin over $(server_port 1)-$(server_port "$CLUSTER_NODES"))"
  fi
  if [[ ${CLUSTER_HEALTH_CHECK:-1} != 0 ]] && ! pid_alive "$NGINX_DIR/health.pid"; then
    STACK_DIR=$STACK_DIR CLUSTER_BASE=$CLUSTER_BASE CLUSTER_DB=$CLUSTER_DB setsid nohup bash \
      "$BRIMLET_ROOT/scripts/lib/cluster_health.sh" </dev/null >>"$NGINX_DIR/logs/health.log" 2>&1 &
    echo $! >"$NGINX_DIR/health.pid"
    say "nginx: health check of /readyz every second (log: $NGINX_DIR/logs/health.log)"
  fi
}

stop_nginx() {
  stop_pid "$NGINX_DIR/health.pid" "health check"
  stop_pid "$NGINX_DIR/nginx.pid" nginx
  say "nginx: stopped"
}

# --- Commands ------------------------------------------------------------------------------------

start_cluster() {
  local demo=$1
  mkdir -p "$MYSQL_DIR" # the password and the migration log, also when the password is given
  case $CLUSTER_DB in
    galera)
      start_galera
      # The schema once, through node 1: the cluster replicates it to the others.
      prepare_database "$demo"
      ;;
    single) start_mysql "$demo" ;; # the normal stack's MariaDB, which prepares the database
    *) die "CLUSTER_DB must be galera or single, not '$CLUSTER_DB'" ;;
  esac
  start_redis_cluster
  start_s3
  if [[ $demo == 1 ]]; then load_demo_media; fi
  start_servers
  start_nginx
  say "cluster: ready on http://127.0.0.1:$NGINX_PORT"
}

# Stops whatever runs from the cluster folder; only pid files are needed.
stop_cluster() {
  stop_nginx
  stop_servers
  stop_s3
  stop_redis_cluster
  stop_galera
  stop_pid "$MYSQL_PID" mysql
}

status_cluster() {
  local down=0 n dir
  if [[ $CLUSTER_DB == single ]]; then
    if pid_alive "$MYSQL_PID" && mysql_ready >/dev/null 2>&1; then
      echo "mysql: running (pid $(<"$MYSQL_PID"), 127.0.0.1:$MYSQL_PORT, database $MYSQL_DB)"
    else
      echo "mysql: stopped"
      down=1
    fi
  fi
  for n in $( [[ $CLUSTER_DB == galera ]] && seq "$CLUSTER_NODES"); do
    if node_running "$n"; then
      echo "galera node $n: running (pid $(<"$(node_dir "$n")/mysqld.pid"), 127.0.0.1:$(node_sql_port "$n"), $(node_state "$n"))"
    else
      echo "galera node $n: stopped"
      down=1
    fi
  done
  for n in $(seq "$CLUSTER_NODES"); do
    dir=$SERVERS_DIR/server$n
    if pid_alive "$dir/brimlet.pid" && server_ready "$(server_port "$n")"; then
      echo "server $n: running (pid $(<"$dir/brimlet.pid"), http://127.0.0.1:$(server_port "$n"))"
    else
      echo "server $n: not ready"
      down=1
    fi
  done
  if pid_alive "$NGINX_DIR/nginx.pid"; then
    echo "nginx: running (pid $(<"$NGINX_DIR/nginx.pid"), http://127.0.0.1:$NGINX_PORT)"
  else
    echo "nginx: stopped"
    down=1
  fi
  if [[ $CLUSTER_REDIS == single ]]; then
    if pid_alive "$REDIS_PID" && redis_ready; then
      echo "redis: running (pid $(<"$REDIS_PID"), 127.0.0.1:$REDIS_PORT)"
    else
      echo "redis: stopped"
      down=1
    fi
  fi
  for n in $( [[ $CLUSTER_REDIS == sentinel ]] && seq "$REDIS_NODES"); do
    dir=$(redis_node_dir "$n")
    if pid_alive "$dir/redis.pid" && redis_node_ready "$n"; then
      echo "redis $n: running (pid $(<"$dir/redis.pid"), 127.0.0.1:$(redis_node_port "$n"), $(redis_node_role "$n"))"
    else
      echo "redis $n: stopped"
      down=1
    fi
  done
  for n in $( [[ $CLUSTER_REDIS == sentinel ]] && seq "$SENTINELS"); do
    dir=$(sentinel_dir "$n")
    if pid_alive "$dir/sentinel.pid" && sentinel_ready "$n"; then
      echo "sentinel $n: running (pid $(<"$dir/sentinel.pid"), 127.0.0.1:$(sentinel_port "$n"))"
    else
      echo "sentinel $n: stopped"
      down=1
    fi
  done
  if [[ $CLUSTER_REDIS == sentinel ]]; then
    echo "redis primary: $(sentinel_primary | tr ' ' : || echo 'none named')"
  fi
  if pid_alive "$S3_PID" && port_open "$S3_PORT"; then
    echo "s3: running (pid $(<"$S3_PID"), http://127.0.0.1:$S3_PORT, bucket $S3_BUCKET)"
  else
    echo "s3: stopped"
    down=1
  fi
  return "$down"
}

print_cluster_env() {
  local n nodes="" sockets="" servers="" redis_ports="" redis_pids="" sentinels=""
  for n in $(seq "$CLUSTER_NODES"); do
    nodes+="${nodes:+ }$(node_sql_port "$n")"
    sockets+="${sockets:+ }$(node_socket "$n")"
    servers+="${servers:+ }$(server_port "$n")"
  done
  if [[ $CLUSTER_REDIS == sentinel ]]; then
    for n in $(seq "$REDIS_NODES"); do
      redis_ports+="${redis_ports:+ }$(redis_node_port "$n")"
      redis_pids+="${redis_pids:+ }$(redis_node_dir "$n")/redis.pid"
    done
    for n in $(seq "$SENTINELS"); do sentinels+="${sentinels:+ }$(sentinel_port "$n")"; done
  fi
  printf 'export %s=%q\n' CLUSTER_URL "http://127.0.0.1:$NGINX_PORT" CLUSTER_NODE_PORTS "$nodes" \
    CLUSTER_NODE_SOCKETS "$sockets" CLUSTER_SERVER_PORTS "$servers" CLUSTER_DIR "$STACK_DIR" \
    CLUSTER_BASE "$CLUSTER_BASE" CLUSTER_REDIS_PORTS "$redis_ports" \
    CLUSTER_REDIS_PIDFILES "$redis_pids" CLUSTER_SENTINEL_PORTS "$sentinels" \
    CLUSTER_REDIS_MASTER "$REDIS_MASTER_NAME"
}
