#!/usr/bin/env python3
"""Runs the consumer program under Wine and checks its files against the
samples that Python's codecs made.

    run_consumer.py WINE CONSUMER_EXE SAMPLES WORKDIR

The JIS sample with LF line ends goes onto the clipboard as the Shift_JIS
text with CR LF, and comes back as the JIS text with CR LF.
"""
import os
import pathlib
import shutil
import subprocess
import sys

WINE, EXE, SAMPLES, WORKDIR = sys.argv[1:5]
samples = pathlib.Path(SAMPLES)
work = pathlib.Path(WORKDIR)
for name in ("input.jis", "clipboard.sjis", "back.jis"):
    (work / name).unlink(missing_ok=True)
shutil.copyfile(samples / "jis_lines.txt", work / "input.jis")

# Its messages go straight to ours: Wine's services, started with the first
# program, would hold a pipe open as long as the server runs.
result = subprocess.run([WINE, EXE, "input.jis", "clipboard.sjis", "back.jis"], cwd=work,
                        stdin=subprocess.DEVNULL, timeout=60)
failures = []
if result.returncode != 0:
    failures.append(f"slateload_consumer exited with {result.returncode}")
for produced, expected in (("clipboard.sjis", "sjis_text.txt"), ("back.jis", "jis_text.txt")):
    path = work / produced
    if not path.exists():
        failures.append(f"no {produced}")
    elif path.read_bytes() != (samples / expected).read_bytes():
        failures.append(f"{produced} differs from {expected}:\n  {path.read_bytes().hex(' ')}\n"
                        f"  {(samples / expected).read_bytes().hex(' ')}")
if os.path.exists(work / "input.jis.tmp") or os.path.exists(work / "back.jis.tmp"):
    failures.append("a temporary file was left behind")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
