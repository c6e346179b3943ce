#!/usr/bin/env bash
# Prints the map of the code: every header, its summary and the library (or program) built from
# it, grouped by folder, the folders of src/ in their layering order
#   platform < codes < comms < {terminal, transfer} < session < discovery < {cli, window} < programs
# then the tests' helpers, the simulator and its peers, the benchmarks and the fuzz targets.
#
# A header's summary is the first sentence of the comment that follows its `#pragma once`. Its library is the target whose sources hold the .cpp named after it (the header's
# name, or that name with a platform's suffix: SerialDevice.h, SerialDevicePosix.cpp); a .cpp named
# after no header belongs to the first header of its folder that it includes. A header with no
# such .cpp is "header only".
#
#   scripts/map.sh              aligned columns, wrapped to the terminal
#   scripts/map.sh --markdown   one table per folder
#   scripts/map.sh --check      names every header without a summary and fails if there is one
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "$@" <<'PY'
import os, re, shutil, signal, subprocess, sys, textwrap

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # `scripts/map.sh | head` ends quietly

LAYERS = ["platform", "codes", "comms", "terminal", "transfer", "session", "discovery", "cli", "window", "programs"]
TOPS = ["src", "tests", "tools", "bench", "fuzz"]
# Within tests/: the shared helpers first, then each source folder's tests, the simulator's, the end-to-end.
TEST_ORDER = ["support"] + LAYERS + ["tools", "e2e"]
TARGET_CALLS = ("tql_library", "add_library", "add_executable", "tql_test", "fuzz_target")
call = re.compile(r"\b(" + "|".join(TARGET_CALLS) + r")\s*\(([^()]*)\)", re.S)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A sentence ends at a full stop before a capital; "ec... and ps... codes" goes on.
first_sentence = re.compile(r"^(.*?\.)\s+(?=[A-Z])")


def folder_key(folder):
    parts = folder.split("/")
    top = TOPS.index(parts[0]) if parts[0] in TOPS else len(TOPS)
    order = LAYERS if parts[0] == "src" else TEST_ORDER if parts[0] == "tests" else []
    sub = parts[1] if len(parts) > 1 else ""
    return (top, order.index(sub) if sub in order else len(order), folder)


def summary_of(path):
    """The first sentence of the comment after `#pragma once`, or None when the header opens without one."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [line.strip() for line in f]
    if "#pragma once" not in lines:
        return None
    words = []
    for line in lines[lines.index("#pragma once") + 1:]:
        if not line and not words:
            continue
        if not line.startswith("// ") or line == "//":
            break
        words.append(line[3:].strip())
    paragraph = " ".join(words)
    sentence = first_sentence.match(paragraph)
    return (sentence.group(1) if sentence else paragraph) or None


def targets_of(folder):
    """Maps each .cpp named in the folder's CMakeLists.txt to its targets, libraries first."""
    cmake = os.path.join(folder, "CMakeLists.txt")
    owners, libraries = {}, set()
    if not os.path.exists(cmake):
        return owners, libraries
    with open(cmake, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    for command, args in call.findall(text):
        tokens = args.split()
        if not tokens or "$" in tokens[0]:
            continue
        if command in ("tql_library", "add_library"):
            libraries.add(tokens[0])
        for source in tokens[1:]:
            if source.endswith(".cpp"):
                owners.setdefault(os.path.basename(source), []).append(tokens[0])
    return owners, libraries


def headers_by_folder():
    files = subprocess.run(["git", "ls-files", *TOPS], capture_output=True, text=True, check=True).stdout.split()
    folders = {}
    for path in files:
        folders.setdefault(os.path.dirname(path), []).append(path)
    return {folder: paths for folder, paths in folders.items() if any(p.endswith(".h") for p in paths)}


def header_of(cpp, headers, libraries, owners):
    """The header a .cpp implements: its namesake, the longest header name it extends, or for a
    library's file the first header of its own folder it includes."""
    stem = os.path.basename(cpp)[:-4]
    names = {os.path.basename(h)[:-2]: h for h in headers}
    if stem in names:
        return names[stem]
    longest = max((n for n in names if stem.startswith(n)), key=len, default=None)
    if longest:
        return names[longest]
    if not libraries.intersection(owners.get(os.path.basename(cpp), [])):
        return None
    with open(cpp, encoding="utf-8", errors="replace") as f:
        for included in include.findall(f.read()):
            if os.path.basename(included)[:-2] in names and (
                    "/" not in included or os.path.dirname(cpp).endswith("/" + os.path.dirname(included))):
                return names[os.path.basename(included)[:-2]]
    return None


def folder_map(folder, paths):
    headers = sorted(p for p in paths if p.endswith(".h"))
    owners, libraries = targets_of(folder)
    built = {h: [] for h in headers}
    for cpp in sorted(p for p in paths if p.endswith(".cpp")):
        header = header_of(cpp, headers, libraries, owners)
        for target in owners.get(os.path.basename(cpp), []) if header else []:
            if target not in built[header]:
                built[header].append(target)
    return [(h, summary_of(h), ", ".join(built[h]) or "header only") for h in headers]


def print_text(groups):
    width = shutil.get_terminal_size((120, 24)).columns
    for folder, rows in groups:
        print(folder + "/")
        name_width = max(len(os.path.basename(h)) for h, _, _ in rows)
        indent = " " * (2 + name_width + 2)
        for header, summary, target in rows:
            tag = f"[{target}]"
            lines = textwrap.wrap(summary or "(no summary)", max(40, width - len(indent)))
            if len(indent) + len(lines[-1]) + 1 + len(tag) <= width:
                lines[-1] += " " + tag
            else:
                lines.append(tag)
            print(f"  {os.path.basename(header):<{name_width}}  {lines[0]}")
            for line in lines[1:]:
                print(indent + line)
        print()


def print_markdown(groups):
    for folder, rows in groups:
        print(f"### {folder}/\n\n| Header | Summary | Built into |\n|---|---|---|")
        for header, summary, target in rows:
            text = (summary or "(no summary)").replace("|", "\\|")
            print(f"| `{os.path.basename(header)}` | {text} | {target} |")
        print()


mode = sys.argv[1] if len(sys.argv) > 1 else ""
if mode not in ("", "--markdown", "--check"):
    sys.exit("usage: scripts/map.sh [--markdown | --check]")
folders = headers_by_folder()
if mode == "--check":
    missing = [h for paths in folders.values() for h in paths if h.endswith(".h") and summary_of(h) is None]
    for header in sorted(missing):
        print(f"{header}: no summary comment after #pragma once")
    sys.exit(1 if missing else 0)
groups = [(folder, folder_map(folder, folders[folder])) for folder in sorted(folders, key=folder_key)]
(print_markdown if mode == "--markdown" else print_text)(groups)
PY
