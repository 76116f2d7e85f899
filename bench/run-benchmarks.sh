#!/usr/bin/env bash
# `make bench`: every Google Benchmark of vesk_bench, then the request
# overhead as ratios of medians (the API client's chain against a bare
# QNetworkAccessManager POST, an enveloped and signed round trip against a
# plain one, each pair taken in turns against the same loopback fake
# service, over repeated runs in random interleaved order),
# then the start-up benchmark (first frame and memory against a bare window),
# then the idle CPU of each tab, connected and not, shown and hidden
# (bench/idle_cpu_bench.sh),
# then the soak run (bench/soak_main.cpp: the whole client against the fake
# service, its pages, tabs and server events over and over; close to three
# hours at its default counts, which SOAK_ARGS changes, e.g.
# SOAK_ARGS="--rounds 120" for about twenty-five minutes).
set -euo pipefail
build_dir=${1:-build}
bench="$build_dir/bench/vesk_bench"
ratio_filter='BM_ChainAgainstBarePost|BM_EnvelopedAgainstPlainRoundTrip'
# The bundle loop that compresses once per dropped file takes minutes; run it
# alone with --benchmark_filter=BM_BuildBundle.
slow_filter='BM_BuildBundleOnePassPerDroppedFile'

"$bench" --benchmark_filter="-($ratio_filter|$slow_filter)"

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$bench" --benchmark_filter="$ratio_filter" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null >"$csv"
# A counter of a benchmark's median row ("name_median", or with the
# benchmark's settings in between: "name/min_time:4.000/real_time_median").
column_of() { head -1 "$csv" | tr ',' '\n' | tr -d '"' | grep -n -x "$1" | cut -d: -f1; }
median_of() {
  awk -F, -v name="$1" -v col="$(column_of "$2")" '{
    row = $1; gsub(/"/, "", row)
    if (row ~ /_median$/ && (row == name "_median" || index(row, name "/") == 1)) { print $col; exit }
  }' "$csv"
}
chain=$(median_of BM_ChainAgainstBarePost median_us)
bare=$(median_of BM_ChainAgainstBarePost baseline_us)
sealed=$(median_of BM_EnvelopedAgainstPlainRoundTrip median_us)
plain=$(median_of BM_EnvelopedAgainstPlainRoundTrip baseline_us)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
echo
echo "request overhead (loopback fake service; each pair taken in turns, medians of the per-request"
echo "times, the median of 7 repetitions)"
echo "  chain/bare:       $(ratio "$chain" "$bare")   (chain $chain us, bare $bare us per request)"
echo "  enveloped/plain:  $(ratio "$sealed" "$plain")   (enveloped $sealed us, plain $plain us per round trip)"
echo
bash "$(dirname "$0")/boot_start_bench.sh" "$build_dir"
echo
bash "$(dirname "$0")/idle_cpu_bench.sh" "$build_dir"
echo
# shellcheck disable=SC2086 # SOAK_ARGS is a list of options
"$build_dir/bench/vesk_soak" ${SOAK_ARGS:-}
