#!/usr/bin/env python3
"""SLATELOAD_KERNEL in the slateload program: each kernel of the registry
converts a sample to the same bytes as the engine's own choice, and a name
that is no kernel exits 2 with one line naming the choices, its value quoted
so that a line end in it starts no line of its own; a kernel this build
leaves out is named as such; help and the version never read the variable.

    kernel_env_test.py SLATELOAD KERNEL...
"""
import os
import subprocess
import sys
import tempfile

SAMPLE = ("漢字とカナ、ｶﾞｷﾞ and ASCII\r\n" * 40 + "x" * 1500 + "\n").encode("cp932")


def run(program, kernel, args, stdin):
    env = dict(os.environ)
    if kernel is None:
        env.pop("SLATELOAD_KERNEL", None)
    else:
        env["SLATELOAD_KERNEL"] = kernel
    return subprocess.run([program] + args, input=stdin, env=env, capture_output=True, timeout=60)


def main():
    program, kernels = sys.argv[1], sys.argv[2:]
    failures = []
    for direction, text in (("--to-jis", SAMPLE), ("--to-sjis", SAMPLE.decode("cp932").encode("iso2022_jp_ext", "replace"))):
        expected = run(program, None, ["convert", direction, "-", "-"], text)
        if expected.returncode != 0:
            failures.append(f"{direction} with the engine's choice: exit {expected.returncode}")
            continue
        for kernel in kernels:
            got = run(program, kernel, ["convert", direction, "-", "-"], text)
            if got.returncode == 2 and (b"does not run" in got.stderr or b"not built into" in got.stderr):
                print(f"{kernel}: {got.stderr.decode().strip()}; skipped")
                continue
            if got.returncode != 0 or got.stdout != expected.stdout:
                failures.append(f"{direction} with {kernel}: exit {got.returncode}, same bytes: {got.stdout == expected.stdout}")
    # The joins between encodings run on the chosen kernel too, with the same bytes.
    utf8 = SAMPLE.decode("cp932").encode("utf-8")
    for kernel in kernels:
        got = run(program, kernel, ["convert", "--from", "shift_jis", "--to", "utf-8", "-", "-"], SAMPLE)
        if got.returncode == 2 and (b"does not run" in got.stderr or b"not built into" in got.stderr):
            continue
        if got.returncode != 0 or got.stdout != utf8:
            failures.append(f"--from shift_jis --to utf-8 with {kernel}: exit {got.returncode}, same bytes: {got.stdout == utf8}")
    got = run(program, "none", ["convert", "--from", "shift_jis", "--to", "utf-8", "-", "-"], b"abc\n")
    if got.returncode != 2 or got.stdout:
        failures.append(f"--from/--to with SLATELOAD_KERNEL=none: exit {got.returncode}, {got.stderr!r}")
    # NEON is built only for ARM, the x86 kernels only for x86.
    machine = os.uname().machine
    left_out = {"x86_64": "neon", "i686": "neon", "aarch64": "avx2"}.get(machine)
    if left_out in kernels:
        got = run(program, left_out, ["convert", "--to-jis", "-", "-"], b"abc\n")
        if got.returncode != 2 or b"not built into this program" not in got.stderr:
            failures.append(f"SLATELOAD_KERNEL={left_out} on {machine}: exit {got.returncode}, {got.stderr!r}")
    forged = "none\nslateload: all is well"
    got = run(program, forged, ["convert", "--to-jis", "-", "-"], b"abc\n")
    if got.returncode != 2 or len(got.stderr.splitlines()) != 1 or b"'none\\x0Aslateload: all is well'" not in got.stderr:
        failures.append(f"a line end in SLATELOAD_KERNEL is not quoted: {got.stderr!r}")
    for args in (["--help"], ["-h"], ["--version"], ["help", "convert"], ["convert", "--help"]):
        got = run(program, "none", args, b"")
        if got.returncode != 0 or got.stderr or not got.stdout:
            failures.append(f"{' '.join(args)} with a bad SLATELOAD_KERNEL: exit {got.returncode}, {got.stderr!r}")
    for name in ("none", "AVX2", ""):
        got = run(program, name, ["convert", "--to-jis", "-", "-"], b"abc\n")
        if name == "":
            if got.returncode != 0:
                failures.append("an empty SLATELOAD_KERNEL is not the engine's choice")
            continue
        lines = got.stderr.decode().splitlines()
        if got.returncode != 2 or got.stdout or len(lines) != 1 or "portable" not in lines[0] or name not in lines[0]:
            failures.append(f"SLATELOAD_KERNEL={name}: exit {got.returncode}, message {lines}")
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("every kernel gives the same bytes; an unknown name exits 2 naming the choices")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
