#!/usr/bin/env bash
# Installs what is needed, builds the module and the C++ tests, runs every test:
# the C++ tests, the Python tests (those that measure time in one process of
# their own, the rest in parallel processes beside it) and the real-app suite.
# Arguments go to both pytest runs (for example -k or -x).
set -euo pipefail
cd "$(dirname "$0")/.."
t0=$(date +%s)
stamp() { echo "== $* ($(( $(date +%s) - t0 ))s in)"; }

bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
stamp "setup done"

jobs=$(nproc)
mkdir -p build
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The apps' environments install from PyPI while the module builds.
python tests/apps/run.py --prepare >"$logs/venvs" 2>&1 &
venvs=$!

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_TESTS=ON \
  -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
cmake --build build/test -j "$jobs"
stamp "build done"

echo "== C++ tests"
set +e
ctest --test-dir build/test --output-on-failure -j "$jobs"
cpp=$?
set -e

export QUORVEL_BUILD_DIR="$PWD/build/test"
# A job started with & ignores SIGINT; the tests of interrupts need it back.
with_signals=(python -c "import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])")
pytest_args=(-q -p no:cacheprovider tests/python)

echo "== Python tests (those that measure time: one process, beside the rest)"
"${with_signals[@]}" python -m pytest "${pytest_args[@]}" -m timed "$@" >"$logs/timed" 2>&1 &
timed=$!

# The rest in parallel processes: whole files per process, so that a file's
# module fixtures are made once, and the two files that build the module in
# Release (a wheel, a fresh copy) first, in one process (tests/python/conftest.py).
workers=$(( jobs > 1 ? jobs - 1 : 1 ))
set +e
"${with_signals[@]}" python -m pytest "${pytest_args[@]}" -m "not timed" -n "$workers" --dist loadgroup "$@"
rest=$?
stamp "parallel Python tests done"

echo "== real-app suite"
wait "$venvs"
venvs_rc=$?
cat "$logs/venvs"
apps=$venvs_rc
[ $venvs_rc -eq 0 ] && { python tests/apps/run.py; apps=$?; }
stamp "real-app suite done"

wait "$timed"
timed_rc=$?
echo "== Python tests that measure time"
cat "$logs/timed"
stamp "all done"
set -e

rc=0
[ $cpp -ne 0 ] && { echo "C++ tests failed"; rc=$cpp; }
for r in $rest $timed_rc; do
  [ "$r" -eq 5 ] && r=0  # no test selected in that run
  [ "$r" -ne 0 ] && rc=$r
done
[ $apps -ne 0 ] && { echo "the real-app suite failed"; rc=1; }
exit $rc
