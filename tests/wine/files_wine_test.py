"""files_wine_test.py WINE EXE WORK: the links case of files_wine_test.exe.

A hard link and a symbolic link stand at the temporary names of a save and
a load, made here on the Linux side (Wine maps both to the Unix file), and
the test program is run once with the ANSI and once with the wide exports;
afterwards each link's target must hold its own text still: no call may
delete a file it was not given.
"""
import os
import pathlib
import subprocess
import sys

wine, exe, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
TARGET_TEXT = b"the link's own text, not to be touched\n"
failed = 0
for exports in ("ansi", "wide"):
    for entry in work.iterdir():
        if entry.is_file() or entry.is_symlink():
            entry.unlink()
    for kind in ("hard", "soft"):
        target = work / f"{kind}-target"
        target.write_bytes(TARGET_TEXT)
        for call in ("save", "load"):
            link = work / f"{call}-{kind}.txt.tmp"
            if kind == "hard":
                os.link(target, link)
            else:
                os.symlink(target.name, link)
    run = subprocess.run([wine, exe, "links", exports], cwd=work, timeout=120)
    failed |= run.returncode != 0
    # Neither link's target may change or go: under Wine the symbolic link is left alone (see
    # TestSymbolicLinkUnderWine), on Windows it is removed as itself.
    for kind in ("hard", "soft"):
        target = work / f"{kind}-target"
        if not target.is_file() or target.read_bytes() != TARGET_TEXT:
            print(f"FAIL {exports}: {target.name} changed or gone after the calls through its {kind} link")
            failed = 1
sys.exit(1 if failed else 0)
