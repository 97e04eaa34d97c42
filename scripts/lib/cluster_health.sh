#!/usr/bin/env bash
# The active health check of the cluster stack's nginx (open-source nginx checks upstreams only
# passively): every CHECK_INTERVAL seconds (default 1) it asks each server process for /readyz,
# which answers 503 while the process cannot reach its database node or Redis, and from SIGTERM
# on, while the process drains before it stops (server.drainDelay, 5 s: this check takes it out
# within a second, long before its listener closes), and each
# process's Galera node for its state: a node that accepts connections but is not Synced yet
# (joining, receiving a state transfer) refuses queries, which /readyz's ping does not see.
# Server N uses node N. When the set of
# failing servers changes, nginx's upstream list is rewritten with those servers marked down and
# nginx reloads it (gracefully: requests in flight finish). When every server fails, none is
# marked down, so nginx keeps trying them all. Started and stopped by scripts/stack (STACK_DIR,
# CLUSTER_BASE in the environment); one line per change on standard output.
set -uo pipefail
# shellcheck source=scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=scripts/lib/cluster.sh
source "$(dirname "${BASH_SOURCE[0]}")/cluster.sh"
cluster_ports

interval=${CHECK_INTERVAL:-1}
trap 'exit 0' TERM INT
current=""
while :; do
  down=()
  for n in $(seq "$CLUSTER_NODES"); do
    if ! server_ready "$(server_port "$n")" || { [[ $CLUSTER_DB == galera ]] && ! node_synced "$n"; }; then
      down+=("$n")
    fi
  done
  ((${#down[@]} == CLUSTER_NODES)) && down=()
  wanted="${down[*]:-}"
  if [[ $wanted != "$current" ]]; then
    write_upstream "${down[@]}"
    if nginx_cmd -s reload >/dev/null 2>&1; then
      echo "$(date -u +%FT%TZ) servers marked down: ${wanted:-none}"
      current=$wanted
    fi
  fi
  sleep "$interval" &
  wait $!
done
