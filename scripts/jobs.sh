#!/usr/bin/env bash
# How many compile jobs this machine holds: one per core, but no more than
# its memory allows at about 1.5 GiB a job (the widget units and the links of
# the test programs are the heavy ones), and at least one.
set -euo pipefail
cores=$(nproc)
mem_kib=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
by_memory=$(( mem_kib / (3 * 512 * 1024) ))
jobs=$(( cores < by_memory ? cores : by_memory ))
echo $(( jobs > 0 ? jobs : 1 ))
