#!/usr/bin/env bash
# `make bench`: every Google Benchmark of vesk_bench, then the request
# overhead as ratios of medians over repeated runs in random interleaved order (the API client's chain
# against a bare QNetworkAccessManager POST, an enveloped and signed round
# trip against a plain one, both against the same loopback fake service),
# then the start-up benchmark (first frame and memory against a bare window).
set -euo pipefail
build_dir=${1:-build}
bench="$build_dir/bench/vesk_bench"
ratio_filter='BM_ApiClientPostThroughTheChain|BM_BareNetworkAccessManagerPost|BM_ApiRequestRoundTrip'
# The bundle loop that compresses once per dropped file takes minutes; run it
# alone with --benchmark_filter=BM_BuildBundle.
slow_filter='BM_BuildBundleOnePassPerDroppedFile'

"$bench" --benchmark_filter="-($ratio_filter|$slow_filter)"

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$bench" --benchmark_filter="$ratio_filter" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null >"$csv"
# The real time of a benchmark's median row: "name_median", or with the
# benchmark's settings in between ("name/min_time:2.000/real_time_median").
median_of() {
  awk -F, -v name="$1" '{
    row = $1; gsub(/"/, "", row)
    if (row ~ /_median$/ && (row == name "_median" || index(row, name "/") == 1)) { print $3; exit }
  }' "$csv"
}
chain=$(median_of BM_ApiClientPostThroughTheChain)
bare=$(median_of BM_BareNetworkAccessManagerPost)
plain=$(median_of BM_ApiRequestRoundTrip/0)
sealed=$(median_of BM_ApiRequestRoundTrip/1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
echo
echo "request overhead (medians of 7 repetitions, loopback fake service)"
echo "  chain/bare:       $(ratio "$chain" "$bare")   (chain $chain, bare $bare; ns per request)"
echo "  enveloped/plain:  $(ratio "$sealed" "$plain")   (enveloped $sealed, plain $plain; us per round trip)"
echo
bash "$(dirname "$0")/boot_start_bench.sh" "$build_dir"
