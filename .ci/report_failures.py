"""Prints the full output of every test that failed in the last ctest run of a build folder, and
the files that its window tests kept (window-test-output/<test>).

Usage: report_failures.py <build folder>
"""
import os
import re
import sys


def failed_tests(build):
    path = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.strip().split(":", 1)[1] for line in f if ":" in line]
    except OSError:
        return []


def test_outputs(build):
    """Each test's section of LastTest.log (its command, output and result), by test name."""
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return {}
    sections = {}
    for match in re.finditer(r'^\d+/\d+ Test: (.+?)\n(.*?)^"\1" time elapsed: .*?$', text, re.M | re.S):
        sections[match.group(1)] = match.group(2)
    return sections


def kept_files(build, test):
    folder = os.path.join(build, "window-test-output", test)
    return sorted(os.path.join(root, name) for root, _, names in os.walk(folder) for name in names)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report_failures.py <build folder>")
    build = sys.argv[1]
    failed = failed_tests(build)
    if not failed:
        print("\n==== no test failed: the build or the test run itself stopped (see above)")
        return
    outputs = test_outputs(build)
    for test in failed:
        print("\n==== FAILED: %s\n%s" % (test, outputs.get(test, "(no output recorded)\n")))
    print("==== failing tests:")
    for test in failed:
        print("  " + test)
        for path in kept_files(build, test):
            print("      kept: " + path)


if __name__ == "__main__":
    main()
