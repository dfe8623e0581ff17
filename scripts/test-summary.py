#!/usr/bin/env python3
"""Short summaries for scripts/test.sh.

  test-summary.py tests JUNIT_XML TESTS_JSON [CTEST_LOG]
      one line per test program (or script folder) with its tests passed, failed and skipped;
      on failure the output of every failing test in full (with ctest's reason from its log:
      Failed, Timeout, ...); last the closing lines. Exits 1 when a test failed or none ran.
  test-summary.py bench BENCH_LOG
      a table of the benchmark figures with their targets and a verdict each (met / missed).
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

INTERPRETERS = {"bash", "sh", "python3", "python", "env"}


def group_of(command):
    """The test program's name; for a script, its folder's name and "scripts"."""
    if not command:
        return "(no command)"
    program = os.path.basename(command[0])
    if program in INTERPRETERS and len(command) > 1:
        script = next((word for word in command[1:] if not word.startswith("-")), command[1])
        return os.path.basename(os.path.dirname(script)) + " scripts"
    return program


def reasons_from_log(log_path):
    """Each failed test's reason as ctest's log gives it: "Timeout 60.09 sec", "Failed 0.5 sec"."""
    reasons = {}
    if not log_path or not os.path.exists(log_path):
        return reasons
    line_of = re.compile(r"Test\s+#\d+: (?P<name>\S+) \.*\s*\*+(?P<reason>.+?)\s*$")
    with open(log_path, errors="replace") as file:
        for line in file:
            match = line_of.search(line)
            if match:
                reasons[match["name"]] = " ".join(match["reason"].split())
    return reasons


def tests(junit_path, json_path, log_path=None):
    with open(json_path) as file:
        listed = json.load(file).get("tests", [])
    groups_by_test = {test["name"]: group_of(test.get("command", [])) for test in listed}
    root = ElementTree.parse(junit_path).getroot()
    cases = root.iter("testcase")
    groups = {}
    failed_cases = []
    for case in cases:
        name = case.get("name", "")
        group = groups.setdefault(groups_by_test.get(name, "other"), {"passed": 0, "failed": 0, "skipped": 0,
                                                                       "time": 0.0})
        group["time"] += float(case.get("time", "0") or 0)
        status = case.get("status", "")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            group["failed"] += 1
            output = case.findtext("system-out") or ""
            failed_cases.append((name, output))
        elif case.find("skipped") is not None or status in ("notrun", "disabled", "skipped"):
            group["skipped"] += 1
        else:
            group["passed"] += 1

    width = max([len(name) for name in groups] + [10])
    for name in sorted(groups):
        group = groups[name]
        line = f"  {name:<{width}}  {group['passed']:5d} passed"
        if group["failed"]:
            line += f", {group['failed']} FAILED"
        if group["skipped"]:
            line += f", {group['skipped']} skipped"
        print(f"{line}  ({group['time']:.1f} s)")
    reasons = reasons_from_log(log_path)
    for name, output in failed_cases:
        reason = f" ({reasons[name]})" if name in reasons else ""
        print(f"\n---- {name} FAILED{reason}; its output:")
        print(output.rstrip("\n"))
        print(f"---- end of {name}")
    passed = sum(group["passed"] for group in groups.values())
    failed = sum(group["failed"] for group in groups.values())
    skipped = sum(group["skipped"] for group in groups.values())
    total = passed + failed + skipped
    if failed_cases:
        print("\nFailed: " + ", ".join(name for name, _ in failed_cases))
    percent = 100 * (total - failed) // total if total else 0
    print(f"{percent}% tests passed, {failed} tests failed out of {total}")
    print(f"tests: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or total == 0 else 0


# "Name: ratio 0.55 (target at most 0.8)", "Peak memory: 12.3 MiB (target under 64 MiB)",
# "CRC-32 / plain read: ratio 1.02 (target: at least 0.80)".
FIGURE = re.compile(r"^\s*(?P<name>.+?):\s+(?:ratio\s+)?(?P<value>[0-9]+(?:\.[0-9]+)?)\s*(?P<unit>MiB)?\s+"
                    r"\(target:?\s+(?P<op>at most|at least|under|over|above)\s+(?P<target>[0-9]+(?:\.[0-9]+)?)")

# "Name: not measured (igzip not found)", "System calls per installed file: not counted (...)".
NOT_MEASURED = re.compile(r"^\s*(?P<name>.+?):\s+(?P<verdict>not measured|not counted)\s+\(")
# "System calls per installed file: 40.3 (write 4.5, ...)": a figure without a target.
NO_TARGET = re.compile(r"^\s*(?P<name>System calls per installed file[^:]*):\s+(?P<value>[0-9]+(?:\.[0-9]+)?)\s")


def bench(log_path):
    rows = []
    program = ""
    with open(log_path, errors="replace") as file:
        for line in file:
            line = re.sub(r"\x1b\[[0-9;]*m", "", line.rstrip("\n"))
            if line.startswith("== "):
                program = line[3:].strip()
                continue
            if "failed; see" in line:
                rows.append((program, "did not run to its end", "", "", "FAILED"))
                continue
            match = NOT_MEASURED.match(line)
            if match:
                rows.append((program, match["name"], "", "", match["verdict"]))
                continue
            match = NO_TARGET.match(line)
            if match:
                rows.append((program, match["name"], match["value"], "(none)", ""))
                continue
            match = FIGURE.match(line)
            if not match:
                continue
            value, target, op = float(match["value"]), float(match["target"]), match["op"]
            met = {"at most": value <= target, "under": value < target, "at least": value >= target,
                   "over": value > target, "above": value > target}[op]
            unit = " " + match["unit"] if match["unit"] else ""
            rows.append((program, match["name"], f"{match['value']}{unit}", f"{op} {match['target']}{unit}",
                         "met" if met else "missed"))
    if not rows:
        print("  (no benchmark figures)")
        return 0
    headers = ("benchmark", "figure", "measured", "target", "verdict")
    widths = [max(len(str(row[i])) for row in rows + [headers]) for i in range(5)]
    for row in [headers] + rows:
        print("  " + "  ".join(str(cell).ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    missed = sum(1 for row in rows if row[4] == "missed")
    met = sum(1 for row in rows if row[4] == "met")
    unmeasured = sum(1 for row in rows if row[4].startswith("not "))
    note = f", {unmeasured} not measured" if unmeasured else ""
    print(f"  {met} of {met + missed} figures met their targets{note}; a missed target does not fail the run")
    return 0


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "tests":
        return tests(*sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "bench":
        return bench(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
