#!/usr/bin/env python3
"""locale_wine_test.exe at one ANSI code page, in a prefix of that locale.

    locale_wine_test.py WINE EXE SAMPLES WORKDIR CODE_PAGE

Runs the Windows checks in an emptied WORKDIR, then looks from the Linux
side for what the wide exports left: a file whose name is メモ.jis in UTF-8,
holding the JIS text. The Wine environment (WINEPREFIX and the locale)
comes from CTest.
"""
import os
import pathlib
import shutil
import subprocess
import sys

WINE, EXE, SAMPLES, WORKDIR, CODE_PAGE = sys.argv[1:6]
EXE = os.path.abspath(EXE)
WORKDIR = pathlib.Path(WORKDIR).absolute()


def main():
    shutil.rmtree(WORKDIR, ignore_errors=True)
    WORKDIR.mkdir(parents=True)
    run = subprocess.run([WINE, EXE, "check", os.path.relpath(SAMPLES, WORKDIR), CODE_PAGE], cwd=WORKDIR,
                         stdin=subprocess.DEVNULL, timeout=600)
    failed = run.returncode != 0
    expected = (pathlib.Path(SAMPLES) / "jis.txt").read_bytes()
    memo = WORKDIR / "メモ.jis"
    if not memo.exists():
        found = sorted(p.name for p in WORKDIR.iterdir())
        print(f"FAIL the Japanese file name: no {memo.name} in {WORKDIR}, only {found}")
        failed = True
    elif memo.read_bytes() != expected:
        print(f"FAIL the Japanese file name: {memo.name} does not hold the JIS text")
        failed = True
    leftovers = sorted(p.name for p in WORKDIR.iterdir() if p.name != memo.name)
    if leftovers:
        print(f"FAIL files left behind: {leftovers}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
