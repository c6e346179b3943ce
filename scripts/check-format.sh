#!/usr/bin/env bash
# Fails when a C++ file differs from the repository's .clang-format, and names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build  # for the log, also on a fresh clone
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2> build/format.log; then
  echo "Formatting differs from .clang-format in:"
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' build/format.log | cut -d: -f1 | sort -u
  echo "Run: git ls-files '*.cpp' '*.h' | xargs clang-format -i"
  exit 1
fi
