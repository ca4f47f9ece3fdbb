#!/usr/bin/env bash
# The Debian package of an earlier commit of this repository, for the upgrade
# tests: built once in a scratch tree under /tmp and kept in CACHE/COMMIT/.
# Prints the package's path. Exits 77 when the commit is not in the clone.
# Usage: earlier_package.sh SOURCE_DIR COMMIT CACHE
set -euo pipefail
source_dir=$1 commit=$2 cache=$3
kept="$cache/$commit"
mkdir -p "$cache"
# One maker at a time: test runs of several build trees share the cache.
exec 9>"$cache/.lock"
flock 9
deb=$(ls "$kept"/velumar_*_amd64.deb 2>/dev/null | head -1 || true)
if [ -n "$deb" ]; then echo "$deb"; exit 0; fi
git -C "$source_dir" cat-file -e "$commit^{commit}" 2>/dev/null || exit 77
scratch=$(mktemp -d /tmp/velumar-earlier-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
git -C "$source_dir" archive --format=tar "$commit" | tar -x -C "$scratch" --one-top-level=src
# Its own build: no tests, no benchmarks, none of this build's settings.
env -u CI cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELUMAR_BUILD_TESTS=OFF -DVELUMAR_BUILD_BENCH=OFF >"$scratch/log" 2>&1 \
  && cmake --build "$scratch/build" -j "${VELUMAR_BUILD_JOBS:-6}" >>"$scratch/log" 2>&1 \
  && (cd "$scratch" && cpack --config "$scratch/build/CPackConfig.cmake" -G DEB -B "$scratch/pkg") >>"$scratch/log" 2>&1 \
  || { tail -n 20 "$scratch/log" >&2; echo "FAIL: the package of $commit does not build" >&2; exit 1; }
mkdir -p "$kept"
cp "$scratch"/pkg/velumar_*_amd64.deb "$kept/"
ls "$kept"/velumar_*_amd64.deb | head -1
