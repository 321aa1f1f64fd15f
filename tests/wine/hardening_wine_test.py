#!/usr/bin/env python3
"""Runs hardening_wine_test.exe where it needs more than a folder.

    hardening_wine_test.py full-disk|huge WINE WINESERVER EXE WORKDIR

full-disk: WORKDIR/full becomes a 64 KiB tmpfs inside a mount namespace of
its own, and the test runs there with a Wine server of its own (the server,
not the program, opens Wine's files, so it must see the mount; any server of
the prefix is waited out first). The mount goes away with the namespace.
Where the machine allows no namespace or mount, the test is skipped (exit
77) with a note.

huge: WORKDIR/huge gets sparse files of 4 GiB (NULs) and 4 GiB + 20 bytes
(20 bytes of text, then NULs), which take next to no disk; where the file
system cannot make them sparse, the test is skipped. They are removed
afterwards.

The Wine environment comes from CTest.
"""
import os
import pathlib
import shutil
import subprocess
import sys

SKIPPED = 77
TMPFS_SIZE = "64k"

IN_NAMESPACE = """
mount -t tmpfs -o size=$2 slateload-full "$1" || exit 97
shift 2
"$@"
status=$?
"$WINESERVER" -w
exit $status
"""


def full_disk(wine, wineserver, exe, workdir):
    folder = workdir / "full"
    folder.mkdir(parents=True, exist_ok=True)
    namespace = [shutil.which("unshare") or "unshare", "--mount", "--propagation", "private"]
    try:
        allowed = subprocess.run(namespace + ["mount", "-t", "tmpfs", "-o", "size=" + TMPFS_SIZE, "probe",
                                              str(folder)], stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except OSError:
        allowed = False
    if not allowed:
        print("SKIP no mount namespace with a tmpfs here: the full-disk test did not run", flush=True)
        return SKIPPED
    subprocess.run([wineserver, "-w"], timeout=60)
    test = [wine, exe, "full-disk", folder.name]
    run = subprocess.run(namespace + ["sh", "-c", IN_NAMESPACE, "sh", str(folder), TMPFS_SIZE] + test,
                         cwd=workdir, env=dict(os.environ, WINESERVER=wineserver), timeout=300)
    return run.returncode


def huge(wine, wineserver, exe, workdir):
    folder = workdir / "huge"
    folder.mkdir(parents=True, exist_ok=True)
    files = {"4g": (b"", 1 << 32), "4g20": (b"the first 20 bytes..", (1 << 32) + 20)}
    try:
        for name, (head, size) in files.items():
            path = folder / name
            with open(path, "wb") as file:
                file.write(head)
                file.truncate(size)
            if path.stat().st_blocks * 512 > 1 << 20:
                print(f"SKIP {path} is not sparse here: the huge-file test did not run", flush=True)
                return SKIPPED
        return subprocess.run([wine, exe, "huge", folder.name], cwd=workdir, timeout=600).returncode
    finally:
        for name in files:
            (folder / name).unlink(missing_ok=True)


def main():
    test, wine, wineserver, exe, workdir = sys.argv[1:6]
    workdir = pathlib.Path(workdir)
    workdir.mkdir(parents=True, exist_ok=True)
    return {"full-disk": full_disk, "huge": huge}[test](wine, wineserver, exe, workdir)


if __name__ == "__main__":
    sys.exit(main())
