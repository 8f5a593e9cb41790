#!/usr/bin/env bash
# Compiler launcher for measuring a build: runs ccache under /usr/bin/time and appends one
# line per unit to $VARDELO_CPU_LOG: user and system CPU seconds, wall seconds, output file.
# CPU time, unlike the wall times in .ninja_log, does not grow when other builds share the cores.
#   cmake -S . -B build-cold -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DCCACHE_PROGRAM=$PWD/bench/build_time/cpu_launcher.sh
#   VARDELO_CPU_LOG=$PWD/build-cold/cpu.log CCACHE_RECACHE=1 cmake --build build-cold -j3
out=unknown
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
exec /usr/bin/time -a -o "${VARDELO_CPU_LOG:-/dev/null}" -f "%U %S %e $out" ccache "$@"
