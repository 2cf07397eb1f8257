#!/usr/bin/env python3
"""The end of scripts/test's output: every test that was skipped, or skipped some of its cases, and why, read
from ctest's JUnit file (GoogleTest's GTEST_SKIP, QtTest's QSKIP, unittest's skip decorators)."""

import re
import sys
import xml.etree.ElementTree as ET

GTEST = re.compile(r"^\S+:\d+: Skipped\n(.+?)\n\[  SKIPPED \]", re.M | re.S)
QTEST = re.compile(r"^SKIP   : (\S+) (.+)$", re.M)
UNITTEST = re.compile(r"^(test_\w+) \(.*?\)(?: \((.*?)\))? \.\.\. skipped '(.*)'$", re.M)


def reasons(case):
    out = case.findtext("system-out") or ""
    found = [" ".join(m.group(1).split()) for m in GTEST.finditer(out)]
    found += [f"{m.group(1)}: {m.group(2).strip()}" for m in QTEST.finditer(out)]
    found += [f"{m.group(1)}{' (' + m.group(2) + ')' if m.group(2) else ''}: {m.group(3)}"
              for m in UNITTEST.finditer(out)]
    return found


def main(path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"No test summary: {e}")
        return
    skipped = []
    for case in cases:
        name = case.get("name")
        whole = case.get("status") == "notrun" or case.find("skipped") is not None
        found = reasons(case)
        if whole:
            skipped.append(f"{name}: {'; '.join(found) or 'no reason given'}")
        elif found and case.get("status") != "fail":
            skipped += [f"{name}, {reason}" for reason in found]
    if skipped:
        print(f"\nSkipped ({len(skipped)}), and why:")
        for line in skipped:
            print("  " + line)


if __name__ == "__main__":
    main(sys.argv[1])
