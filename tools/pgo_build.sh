#!/usr/bin/env bash
# Profile-guided build of the engine: builds an engine that records a profile, trains it on the
# benchmark, then builds the engine again from the profile, in the same build directory.
#   tools/pgo_build.sh [BUILD_DIR] [extra cmake arguments]
# The compiler is clang++ unless CXX names another (g++'s profile feedback gained nothing here).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p "${1:-build-pgo}"
dir=$(cd "${1:-build-pgo}" && pwd)
shift || true
data="$dir/pgo-data"
rm -rf "$data"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DQUORVEL_TESTS=OFF -DQUORVEL_PGO=generate \
  -DQUORVEL_PGO_DATA="$data" "$@"
cmake --build "$dir" -j"${JOBS:-$(nproc)}" --target quorvel

# Training: the benchmark, then "quit" once its totals are out (input that arrives earlier is
# read by the running search).
coproc ENGINE { "$dir/quorvel"; }
echo "benchmark go depth 12" >&"${ENGINE[1]}"
while IFS= read -r line <&"${ENGINE[0]}"; do
  [[ $line == "Total NPS"* ]] && echo "$line" && break
done
echo quit >&"${ENGINE[1]}"
wait "$ENGINE_PID"

# clang writes raw profiles that must be merged; g++ reads its own files directly.
if compgen -G "$data/*.profraw" >/dev/null; then
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
  version=$("$compiler" --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  profdata=$(command -v "llvm-profdata-$version" || command -v llvm-profdata)
  "$profdata" merge -output="$data/merged.profdata" "$data"/*.profraw
fi
cmake -S . -B "$dir" -DQUORVEL_PGO=use
cmake --build "$dir" -j"${JOBS:-$(nproc)}" --target quorvel
echo "profile-guided engine: $dir/quorvel"
