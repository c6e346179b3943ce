#!/usr/bin/env bash
# Fails when a source file includes a folder that comes after its own in the layering
#   platform < codes < comms < {terminal, transfer} < session < discovery < {cli, window} < programs
# (terminal and transfer never include each other, nor cli and window), when the simulator
# includes anything from src/, or when a header does not open with its summary comment (the line
# scripts/map.sh shows for it; the map's own check names the headers without one).
set -euo pipefail
cd "$(dirname "$0")/.."
summaries=0
scripts/map.sh --check || summaries=1
python3 - <<'PY'
import re, subprocess, sys

rank = {"platform": 0, "codes": 1, "comms": 2, "terminal": 3, "transfer": 3, "session": 4, "discovery": 5,
        "cli": 6, "window": 6, "programs": 7}
include = re.compile(r'^\s*#\s*include\s+"([a-z]+)/', re.M)
files = subprocess.run(["git", "ls-files", "src", "tools"], capture_output=True, text=True, check=True).stdout.split()
errors = []
for path in files:
    if not path.endswith((".cpp", ".h")):
        continue
    parts = path.split("/")
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for folder in include.findall(text):
        if folder not in rank:
            continue
        if parts[0] == "tools":
            errors.append(f"{path}: the simulator includes {folder}/ from the program")
        elif folder != parts[1] and rank[folder] >= rank[parts[1]]:
            errors.append(f"{path}: {parts[1]}/ includes {folder}/")
for error in errors:
    print(error)
if errors:
    print(f"{len(errors)} include(s) against the folder order")
    sys.exit(1)
PY
exit $summaries
