#!/usr/bin/env python3
"""Runs bad_input_wine_test.exe beside a folder that Wine cannot write.

    bad_input_wine_test.py WINE WINESERVER EXE SAMPLES WORKDIR

The tests run as root, and Unix permissions do not stop root, so
WORKDIR/readonly is made a read-only bind mount of WORKDIR/readonly-backing
inside a mount namespace of its own. The test runs in that namespace with a
Wine server of its own: the server, not the program, opens Wine's files, so
it must see the mount. The mount goes away with the namespace. Where the
machine allows no namespace or mount, the test runs without one and reports
the read-only folder cases as not run. The Wine environment comes from CTest.
"""
import os
import pathlib
import shutil
import subprocess
import sys

WINE, WINESERVER, EXE, SAMPLES, WORKDIR = sys.argv[1:6]
WORKDIR = pathlib.Path(WORKDIR)
VIEW, BACKING = WORKDIR / "readonly", WORKDIR / "readonly-backing"

IN_NAMESPACE = """
mount --bind -o ro "$1" "$2" || exit 97
shift 2
"$@"
status=$?
"$WINESERVER" -w
exit $status
"""


def main():
    for folder in (VIEW, BACKING):
        folder.mkdir(parents=True, exist_ok=True)
    for old in BACKING.iterdir():
        old.unlink()
    test = [WINE, EXE, os.path.relpath(SAMPLES, WORKDIR), VIEW.name, BACKING.name]
    namespace = [shutil.which("unshare") or "unshare", "--mount", "--propagation", "private"]
    try:
        allowed = subprocess.run(namespace + ["mount", "--bind", "-o", "ro", str(BACKING), str(VIEW)],
                                 stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except OSError:
        allowed = False
    if not allowed:
        print("no mount namespace with a read-only bind mount here: running without one", flush=True)
        return subprocess.run(test, cwd=WORKDIR, timeout=600).returncode
    # The namespace's Wine server must be a new one: wait for any server of this prefix to exit.
    subprocess.run([WINESERVER, "-w"], timeout=60)
    run = subprocess.run(namespace + ["sh", "-c", IN_NAMESPACE, "sh", str(BACKING), str(VIEW)] + test,
                         cwd=WORKDIR, env=dict(os.environ, WINESERVER=WINESERVER), timeout=600)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
