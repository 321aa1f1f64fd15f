#!/usr/bin/env python3
"""Makes ready a Wine prefix that runs at the ANSI code page of a locale.

    locale_wine_prefix.py WINEBOOT WINESERVER

Wine takes the system's code page from the C library's locale (LC_CTYPE) of
the processes it starts with; LANG names it, but a locale that glibc has not
got falls back to C, and Wine then runs at code page 1252 whatever LANG
says. So the locale named by LC_ALL (or LANG) is compiled with localedef
from the sources of Debian's locales package into the folder LOCPATH names,
where glibc looks first; nothing of the machine's own is changed. Then the
prefix WINEPREFIX is made (or brought up to date) with wineboot -i, and its
server is let go: a server keeps the locale it started with, so every test
starts its own. The environment comes from CTest.
"""
import os
import pathlib
import subprocess
import sys

WINEBOOT, WINESERVER = sys.argv[1:3]


def compile_locale(name, folder):
    """Compiles NAME (language_TERRITORY.CHARSET) into FOLDER/NAME unless it is there."""
    target = folder / name
    if (target / "LC_CTYPE").exists():
        return
    language, charset = name.split(".", 1)
    folder.mkdir(parents=True, exist_ok=True)
    # localedef exits 1 for warnings about the sources alone; the files are then made all the same.
    run = subprocess.run(["localedef", "-i", language, "-f", charset, str(target)], capture_output=True,
                         text=True, timeout=120)
    if not (target / "LC_CTYPE").exists():
        sys.exit(f"localedef could not make the locale {name} (Debian's locales package has its sources):\n"
                 f"{run.stdout}{run.stderr}")


def main():
    name = os.environ.get("LC_ALL") or os.environ["LANG"]
    compile_locale(name, pathlib.Path(os.environ["LOCPATH"]))
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    # A server of this prefix still running keeps whatever it started with: wait for it to go.
    subprocess.run([WINESERVER, "-w"], timeout=60)
    booted = subprocess.run([WINEBOOT, "-i"], timeout=240, **quiet).returncode
    subprocess.run([WINESERVER, "-w"], timeout=60)
    return booted


if __name__ == "__main__":
    sys.exit(main())
