#!/usr/bin/env python3
"""The Debian package of the Linux program, as a user gets it: a build of
its own (no tests, no Windows side) packed by `cpack -G DEB`, checked by
lintian (no errors; each warning left is one the docs explain),
unpacked with `dpkg -x`, and run from there; its completions found by
bash and by zsh from zsh's own fpath.

    debian_package_test.py SOURCE_TREE WORK_FOLDER CMAKE_GENERATOR
"""
import gzip
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77
EXPECTED = ["usr/bin/slateload", "usr/share/man/man1/slateload.1.gz",
            "usr/share/bash-completion/completions/slateload", "usr/share/zsh/vendor-completions/_slateload",
            "usr/share/doc/slateload/copyright", "usr/share/doc/slateload/changelog.gz",
            "usr/share/doc/slateload/changelog.Debian.gz"]


def run(argv, **options):
    print("+", " ".join(argv), flush=True)
    return subprocess.run(argv, check=True, timeout=900, **options)


def main():
    source, work, generator = sys.argv[1:4]
    missing = [tool for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian") if shutil.which(tool) is None]
    if missing:
        print("missing " + ", ".join(missing) + " (Debian: dpkg-dev, lintian)")
        return SKIPPED
    shutil.rmtree(work, ignore_errors=True)
    build, package, root = (os.path.join(work, name) for name in ("build", "package", "root"))
    run(["cmake", "-S", source, "-B", build, "-G", generator, "-DCMAKE_BUILD_TYPE=Release",
         "-DSLATELOAD_WINDOWS_BUILDS=OFF", "-DSLATELOAD_TESTS=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j", "4"], stdout=subprocess.DEVNULL)
    run(["cpack", "-G", "DEB", "-B", package], cwd=build, stdout=subprocess.DEVNULL)
    debs = [name for name in os.listdir(package) if name.endswith(".deb")]
    failures = []
    if len(debs) != 1:
        print(f"FAILED: cpack made {debs}, not one .deb")
        return 1
    deb = os.path.join(package, debs[0])
    with open(os.path.join(source, "include", "slateload.h")) as f:
        version = ".".join(re.findall(r"#define SLATELOAD_VERSION_(?:MAJOR|MINOR|PATCH) +(\d+)", f.read()))
    if not re.match(rf"slateload_{re.escape(version)}-\d+_\w+\.deb$", debs[0]):
        failures.append(f"the package is named {debs[0]}")

    # lintian: no error; every warning named in the docs, which say why it stays.
    checked = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True, timeout=900)
    print(checked.stdout, end="")
    tags = re.findall(r"^([EW]): slateload: (\S+)", checked.stdout, re.M)
    readme = ""
    docs = os.path.join(source, "docs")
    for page in [os.path.join(source, "README.md")] + [os.path.join(docs, p) for p in sorted(os.listdir(docs))
                                                       if p.endswith(".md")]:
        with open(page, encoding="utf-8") as f:
            readme += f.read()
    for kind, tag in tags:
        if kind == "E":
            failures.append(f"lintian error {tag}")
        elif f"`{tag}`" not in readme:
            failures.append(f"lintian warning {tag} is not explained in the README or docs/")
    if checked.returncode != 0 and not any(kind == "E" for kind, _ in tags):
        failures.append(f"lintian failed: {checked.stderr.strip()}")

    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
    if not re.match(r"libc6 \(>= [\d.]+\)", depends):
        failures.append(f"Depends is '{depends.strip()}', not libc6 from dpkg-shlibdeps")

    # Unpacked and run from there.
    run(["dpkg", "-x", deb, root])
    for path in EXPECTED:
        if not os.path.isfile(os.path.join(root, path)):
            failures.append(f"the package has no /{path}")
    program = os.path.join(root, "usr", "bin", "slateload")
    shown = subprocess.run([program, "--version"], capture_output=True, text=True)
    if shown.stdout != f"slateload {version}\n":
        failures.append(f"the unpacked slateload --version gives {shown.stdout!r}")
    text = "漢字とカナ、ｶﾞ ASCII\n"
    converted = subprocess.run([program, "convert", "--to-jis", "-", "-"], input=text.encode("cp932"),
                               capture_output=True)
    if converted.returncode != 0 or converted.stdout.decode("iso2022_jp") != "漢字とカナ、ガ ASCII\r\n":
        failures.append(f"the unpacked slateload converts to {converted.stdout!r} ({converted.stderr!r})")
    with gzip.open(os.path.join(root, EXPECTED[1]), "rt", encoding="utf-8") as f:
        if f"\"slateload {version}\"" not in f.readline():
            failures.append("the manual page does not carry the version")
    with open(os.path.join(root, EXPECTED[4]), "rb") as f, open(os.path.join(source, "LICENSE"), "rb") as licence:
        if f.read() != licence.read():
            failures.append("copyright is not the licence")
    completion = os.path.join(root, EXPECTED[2])
    registered = subprocess.run(["bash", "-c", f"source {completion!r} && complete -p slateload"],
                                capture_output=True, text=True)
    if registered.stdout.strip() != "complete -F _slateload slateload":
        failures.append(f"the packaged bash completion registers {registered.stdout!r}")
    # zsh finds the packaged completion from its own fpath, moved into the
    # unpacked tree: the package puts it where Debian's zsh looks.
    if shutil.which("zsh"):
        own = subprocess.run(["zsh", "-f", "-c", "print -rl -- $fpath"], capture_output=True, text=True).stdout.split()
        fpath = [root + d for d in own if d.startswith("/usr/")] + [d for d in own if "/functions" in d]
        found = subprocess.run(["zsh", "-f", "-c", "fpath=(\"$@\"); autoload -Uz compinit && compinit -u -D; "
                                "print -r -- $_comps[slateload]", "zsh", *fpath], capture_output=True, text=True)
        if found.stdout.strip() != "_slateload":
            failures.append(f"zsh does not find the packaged completion from its fpath {own} ({found.stderr.strip()})")
    else:
        print("no zsh: the zsh completion's place is not checked")

    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print(f"{debs[0]}: lintian has no errors, and the unpacked program runs")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
