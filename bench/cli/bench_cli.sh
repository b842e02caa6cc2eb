#!/usr/bin/env bash
# Times qrw418-cli against a virtual module in a child process:
#   - a full scan of addresses 1 to 254 at a 50 ms reply time-out (the module
#     answers at one address, so 253 addresses wait out their time-out);
#   - `status` from start to exit, RUNS times: median and longest.
#
#   bench/cli/bench_cli.sh [BUILD_DIR] [RUNS]     (defaults: build/bench, 20)
#
# BUILD_DIR must hold cli/qrw418-cli and sim/qrw418-sim.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/bench}
runs=${2:-20}
cli=$build/cli/qrw418-cli
sim=$build/sim/qrw418-sim
[[ -x $cli && -x $sim ]] || { echo "bench_cli: $cli or $sim missing" >&2; exit 2; }

work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --address 200 --link "$work/module" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [[ -s $work/sim.out ]] && break; sleep 0.05; done
[[ -s $work/sim.out ]] || { echo "bench_cli: no virtual module" >&2; exit 1; }

now_ms() { date +%s%3N; }

start=$(now_ms)
found=$("$cli" scan --port "$work/module" --from 1 --to 254 --timeout 50)
scan_ms=$(($(now_ms) - start))
[[ $found == "address 200: version V1.1" ]] || { echo "bench_cli: scan found '$found'" >&2; exit 1; }

times=()
for _ in $(seq "$runs"); do
    start=$(now_ms)
    "$cli" status --port "$work/module" --address 200 --json >/dev/null
    times+=($(($(now_ms) - start)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$((runs / 2))]}
longest=${sorted[$((runs - 1))]}
floor=$((253 * 50))

printf '| Figure | Value | Goal | Met |\n|---|---|---|---|\n'
printf '| Scan of 1..254 at 50 ms, one module: whole run | %d ms | – (253 time-outs alone: %d ms) | – |\n' \
    "$scan_ms" "$floor"
printf '| status, start to exit, %d runs: median / longest | %d ms / %d ms | – | – |\n' \
    "$runs" "$median" "$longest"
