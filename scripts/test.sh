#!/usr/bin/env bash
# Installs what is needed, builds the module and the C++ tests, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_TESTS=ON \
  -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
cmake --build build/test -j "$jobs"

echo "== C++ tests"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== Python tests"
export QUORVEL_BUILD_DIR="$PWD/build/test"
set +e
python -m pytest -q -p no:cacheprovider tests/python "$@"
rc=$?
set -e
[ $rc -eq 5 ] && { echo "no Python tests collected"; rc=0; }
exit $rc
