#!/usr/bin/env python3
"""Prints the lines covered per folder from gcovr's JSON summary (scripts/test.sh --coverage).

   scripts/coverage-report.py SUMMARY.json

Each folder of framework/ and platform/, host/ whole, then each of the three and all together.
"""
import json
import sys
from collections import defaultdict


def folder(path):
    parts = path.split("/")
    if parts[0] in ("framework", "platform") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def main():
    with open(sys.argv[1], encoding="utf-8") as summary:
        files = json.load(summary)["files"]
    lines = defaultdict(lambda: [0, 0])  # folder -> [covered, total]
    for f in files:
        for name in {folder(f["filename"]), f["filename"].split("/")[0], "all"}:
            lines[name][0] += f["line_covered"]
            lines[name][1] += f["line_total"]

    def row(name):
        covered, total = lines[name]
        percent = 100.0 * covered / total if total else 0.0
        print(f"{name:<24} {covered:>8} {total:>8} {percent:>7.1f}%")

    print("lines run by the tests, of the lines that can run")
    print(f"{'folder':<24} {'run':>8} {'lines':>8} {'covered':>8}")
    tops = ("framework", "platform", "host")
    for name in sorted(n for n in lines if "/" in n):
        row(name)
    for name in tops:
        if name in lines:
            row(name)
    row("all")


if __name__ == "__main__":
    main()
