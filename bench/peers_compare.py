#!/usr/bin/python3
"""Deleted rows found by Torvane and by two open carvers, on the same database files.

Not part of CI. The files are those of the carving cases of test_services
(UnusualValuesCarving, among them the address books, messages and call stores upgraded in place,
whose older rows are narrower than their tables; and OverwrittenEnds: rows whose end a later row
took; LongAndWideTexts: messages and people of iOS 5 to 9 whose rows spill into overflow
pages or whose file keeps its texts in UTF-16; RealStores: a note store of iOS 13 and a calendar of iOS 14 that phones wrote, rows
deleted in them) and of test_legacy (LegacyTextsAndChains, "legacy-..." cases: messages, notes, events,
calls, persons and WhatsApp chats in files that keep their texts in UTF-16, messages whose
rows spill into overflow pages, and a message cut by a long one freed over its end, as the older
path --legacy lists them): run with
TORVANE_CARVE_CASES set, each case leaves its database
NAME.db and NAME.keys (the number of its deleted rows that Torvane listed, then the keys of the
deleted rows whose bytes the file still holds). For each case this prints how many of those rows
each tool brings back: a row counts when its key stands whole in the tool's output of carved
rows (a key belongs to one deleted row only, so a live row never counts). Then come the
totals of each kind of store and the cases where a peer brings back more rows than Torvane.

The other carvers are built from their public sources, given as folders or bare git
repositories (snapshots of the public repositories inflex/undark and
dod-cyber-crime-center/sqlite-dissect), in a cache folder of their own:
  undark: C, built with gcc -O2; its rows are those it prints with and without --freespace.
  sqlite-dissect: Python, run with Debian's python3 (needs python3-openpyxl and
  python3-configargparse); its rows are the lines it marks "Carved" with --carve.

Usage:
  bench/peers_compare.py --undark SRC --dissect SRC [--build build/dev] [--cases DIR]
Without --cases the test binary of --build is run to leave the cases in a temporary folder.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "torvane-peers"
DEBIAN_PYTHON = "/usr/bin/python3"
TOOL_SECONDS = 600


def copy_source(src: Path, dest: Path) -> None:
    """A folder copied as it is; a bare git repository's HEAD taken out into dest."""
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    if (src / "HEAD").is_file() and (src / "objects").is_dir():
        archive = subprocess.run(["git", "-C", str(src), "archive", "HEAD"], check=True,
                                 capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", str(dest)], input=archive, check=True)
    else:
        shutil.copytree(src, dest, dirs_exist_ok=True)


def build_undark(src: Path) -> Path:
    dest = CACHE / "undark"
    copy_source(src, dest)
    subprocess.run(["gcc", "-O2", "-I.", "-c", "varint.c", "-o", "varint.o"], cwd=dest, check=True)
    subprocess.run(["gcc", "-O2", "-I.", "undark.c", "varint.o", "-o", "undark"], cwd=dest,
                   check=True)
    return dest / "undark"


def prepare_dissect(src: Path) -> Path:
    dest = CACHE / "sqlite-dissect"
    copy_source(src, dest)
    check = subprocess.run([DEBIAN_PYTHON, "-c", "import openpyxl, configargparse"],
                           capture_output=True)
    if check.returncode != 0:
        sys.exit("sqlite-dissect needs python3-openpyxl and python3-configargparse (apt-get install)")
    return dest / "main.py"


def run(command, cwd=None) -> str:
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=TOOL_SECONDS)
    except subprocess.TimeoutExpired:
        return ""
    return done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def undark_output(undark: Path, db: Path) -> str:
    return run([str(undark), "-i", str(db)]) + run([str(undark), "-i", str(db), "--freespace"])


def dissect_output(main: Path, db: Path) -> str:
    # The file is copied alone into a folder of its own, so that no journal is picked up.
    with tempfile.TemporaryDirectory() as folder:
        copy = Path(folder) / "case.sqlite"
        shutil.copy(db, copy)
        text = run([DEBIAN_PYTHON, str(main), str(copy), "--carve", "--carve-freelists"],
                   cwd=main.parent)
    return "\n".join(line for line in text.splitlines() if "Carved" in line)


CASE_TESTS = [
    ("services", "test_services", "UnusualValuesCarving.*:OverwrittenEnds.*:RealStores.*:OlderLayouts/LongAndWideTexts.*"),
    ("legacy", "test_legacy", "LegacyTextsAndChains.*"),
]


def leave_cases(build: Path, into: Path) -> None:
    env = dict(os.environ, TORVANE_CARVE_CASES=str(into), TZ="Europe/Berlin")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    for folder, name, tests in CASE_TESTS:
        binary = build / "tests" / folder / name
        # The tests' own lines go to stderr, so that stdout is the table alone.
        done = subprocess.run([str(binary), f"--gtest_filter={tests}"], env=env, stdout=sys.stderr)
        if done.returncode != 0:
            print(f"note: the carving cases of {name} did not all pass; the numbers below still stand",
                  file=sys.stderr)


def group_of(name: str) -> str:
    """A case's kind of store: its name up to the release ("messages-ios16-app" is "messages"),
    with the older path's cases apart ("legacy-notes")."""
    parts = name.split("-")
    kind = "-".join(parts[:2]) if parts[0] == "legacy" else parts[0]
    return kind + (" upgraded" if "upgraded" in parts else "")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--undark", type=Path, required=True)
    parser.add_argument("--dissect", type=Path, required=True)
    parser.add_argument("--build", type=Path, default=Path("build/dev"))
    parser.add_argument("--cases", type=Path)
    args = parser.parse_args()

    CACHE.mkdir(parents=True, exist_ok=True)
    os.chmod(CACHE, 0o700)
    undark = build_undark(args.undark)
    dissect = prepare_dissect(args.dissect)

    with tempfile.TemporaryDirectory() as scratch:
        cases = args.cases
        if cases is None:
            cases = Path(scratch) / "cases"
            leave_cases(args.build, cases)
        names = sorted(p.stem for p in cases.glob("*.keys"))
        if not names:
            sys.exit(f"no cases in {cases}")
        width = max(len(name) for name in names + ["case"])
        print(f"{'case':{width}} {'deleted':>7} {'Torvane':>8} {'undark':>7} {'sqlite-dissect':>15}")
        totals = [0, 0, 0, 0]
        groups = {}
        behind = []
        for name in names:
            lines = (cases / f"{name}.keys").read_text(encoding="utf-8").splitlines()
            torvane = int(lines[0].split()[1])
            keys = [k for k in lines[1:] if k]
            db = cases / f"{name}.db"
            by_undark = undark_output(undark, db)
            by_dissect = dissect_output(dissect, db)
            found_undark = sum(1 for k in keys if k in by_undark)
            found_dissect = sum(1 for k in keys if k in by_dissect)
            row = [len(keys), torvane, found_undark, found_dissect]
            totals = [a + b for a, b in zip(totals, row)]
            group = group_of(name)
            groups[group] = [a + b for a, b in zip(groups.get(group, [0, 0, 0, 0]), row)]
            if max(row[2], row[3]) > row[1]:
                behind.append(name)
            print(f"{name:{width}} {row[0]:7} {row[1]:8} {row[2]:7} {row[3]:15}", flush=True)
        print(f"{'all':{width}} {totals[0]:7} {totals[1]:8} {totals[2]:7} {totals[3]:15}")
        print()
        for group, row in sorted(groups.items()):
            print(f"{group:{width}} {row[0]:7} {row[1]:8} {row[2]:7} {row[3]:15}")
        print(f"cases where a peer brings back more than Torvane: {', '.join(behind) or 'none'}")


if __name__ == "__main__":
    main()
