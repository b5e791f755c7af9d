#!/usr/bin/env bash
# Builds the processor tests with ThreadSanitizer in a tree of their own and runs the tests
# that drive the audio, host and message threads at once. A race fails the run.
# Usage: tsan-threads.sh [build dir, default build/tsan]; JOBS sets the build's jobs (2).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="${1:-$source_dir/build/tsan}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TSAN=ON > /dev/null

if ! ninja -C "$build_dir" -j "${JOBS:-2}" varnel_processor_tests varnel_fixture_bundles > "$build_dir/tsan-build.log" 2>&1; then
    tail -n 50 "$build_dir/tsan-build.log"
    exit 1
fi

export VARNEL_BUILD_DIR="$build_dir"
export TSAN_OPTIONS="suppressions=$source_dir/tools/sanitizers/tsan.supp ${TSAN_OPTIONS:-}"
# In a process group of its own: a child a forked thread left behind under the sanitizer can
# spin on a lock no thread will free, and must not outlive the run.
setsid "$build_dir/tests/processor/varnel_processor_tests" --gtest_filter='HostThreads.*:Stress*:Hosting*:Realtime.ALonger*' &
tests=$!
status=0
wait "$tests" || status=$?
kill -KILL -- "-$tests" 2> /dev/null || true
exit "$status"
