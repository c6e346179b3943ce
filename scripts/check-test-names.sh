#!/usr/bin/env bash
# Fails when a test of a built tree (default build/release) is not named after its file
# ("<File>.<suite>.<test>" for tests/<folder>/<File>.cpp), or when `ctest -R <File>` would also
# select a test of another file, or when a name holds a printed parameter value (which can hold
# addresses and so change from build to build).
# Usage: scripts/check-test-names.sh [build tree]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
ctest --test-dir "$tree" --show-only=json-v1 | python3 -c '
import json, subprocess, sys

files = subprocess.run(["git", "ls-files", "tests/*Test.cpp"], capture_output=True, text=True,
                       check=True).stdout.split()
stems = {path.rsplit("/", 1)[1][:-len(".cpp")] for path in files}
names = [test["name"] for test in json.load(sys.stdin)["tests"]]
errors = []
for name in names:
    if name not in stems and name.split(".", 1)[0] not in stems:
        errors.append(f"{name}: not named after a test file")
    if " " in name:
        errors.append(f"{name}: a printed parameter value in the name")
for stem in sorted(stems):
    for name in names:
        if stem in name and name != stem and not name.startswith(stem + "."):
            errors.append(f"{name}: selected by ctest -R {stem}")
for error in errors:
    print(error)
if errors:
    print(f"{len(errors)} test name(s) wrong")
    sys.exit(1)
print(f"{len(names)} tests, each named after its file")
'
