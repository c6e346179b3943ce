#!/usr/bin/env bash
# Soak run, not part of the suite: complete upgrades back to back through the simulator over a
# line that corrupts every N-th byte the host sends. Prints how many completed, how many failed
# with an error shown to the user, how many ended otherwise, and the peak memory.
# Usage: scripts/soak.sh [runs, default 50] [flip every N-th byte, default 3001]
# Builds what it needs in the release tree, build/release, as the other scripts do.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release upgrade_fault_test tql772-sim
TQL_SOAK_RUNS=${1:-50} TQL_SOAK_FLIP_EVERY=${2:-3001} QT_QPA_PLATFORM=offscreen \
  build/release/tests/e2e/upgrade_fault_test --gtest_also_run_disabled_tests --gtest_filter='UpgradeFaults.DISABLED_Soak' \
  2>/dev/null | grep -E '^(soak:|\[  (PASSED|FAILED))'
