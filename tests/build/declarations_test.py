#!/usr/bin/env python3
"""Checks every declaration of slateload.dll's exports that we hand to host
programs against the one export list (transfer/slateload.exports) and the
header: the VBA module and the C# class shipped beside the header, and the
VBA, C#, Node.js (koffi) and Python (ctypes) declarations of the README and
docs/.
Each declaration must name an export, take its arguments in number and
type (a path as the string of its export, ANSI or UTF-16, then two 32-bit
integers; or, for SlateLastReplacements, two 32-bit integers it writes
through pointers, ByRef or out; their bytes on 32-bit x86 are the list's),
return a 32-bit integer, and use the Windows API's calling convention
(__stdcall on x86). The shipped C# class declares every export that takes
no ANSI path.
Each shipped file must be in both installed trees and both zips.

    declarations_test.py SOURCE_TREE [INSTALL_TREE_OR_ZIP]...
"""
import glob
import os
import re
import sys
import zipfile

SHIPPED = ("include/slateload.bas", "include/SlateLoad.cs")
HEADER_TYPES = {"const char*": "ansi", "const wchar_t*": "wide", "int32_t": "int32", "int32_t*": "int32 out"}
X86_BYTES = {"ansi": 4, "wide": 4, "int32": 4, "int32 out": 4}


def exports(root):
    """{name: argument bytes on x86} from the export list."""
    listed = {}
    with open(os.path.join(root, "transfer", "slateload.exports")) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                name, size = line.split()
                listed[name] = int(size)
    return listed


def header(root):
    """{name: [argument kinds]} from the header's prototypes, each WINAPI and returning int32_t."""
    with open(os.path.join(root, "include", "slateload.h")) as f:
        text = f.read()
    found = {}
    for name, arguments in re.findall(r"SLATELOAD_API int32_t SLATELOAD_WINAPI (\w+)\(([^)]*)\);", text):
        kinds = []
        for argument in arguments.split(","):
            kind = re.sub(r"\s*\w+$", "", argument.strip()).replace(" *", "*")
            kinds.append(HEADER_TYPES[kind])
        found[name] = kinds
    return found


class Checker:
    def __init__(self, root):
        self.exports = exports(root)
        self.kinds = header(root)
        self.failures = []
        if set(self.exports) != set(self.kinds):
            self.fail("the export list", f"names {sorted(self.exports)}, the header declares {sorted(self.kinds)}")
        for name, kinds in self.kinds.items():
            if name in self.exports and sum(X86_BYTES[k] for k in kinds) != self.exports[name]:
                self.fail("the header", f"{name} takes {kinds}, not the list's {self.exports[name]} bytes")

    def fail(self, where, what):
        self.failures.append(f"{where}: {what}")

    def check(self, where, name, kinds, stdcall):
        """One declaration: its name, its argument kinds (None for a type
        that fits none), whether its convention is __stdcall."""
        if name not in self.exports:
            return self.fail(where, f"{name} is no export of the list")
        if kinds != self.kinds[name]:
            self.fail(where, f"{name} takes {kinds}, the export takes {self.kinds[name]}")
        if not stdcall:
            self.fail(where, f"{name} is not declared with the Windows API calling convention (__stdcall)")

    def vba(self, where, text, complete):
        """Declare lines under #If Win64 / #Else: PtrSafe and LongPtr pointers
        in the 64-bit branch, Long pointers in the 32-bit one; the W exports
        called through StrPtr."""
        branches = {"64": {}, "32": {}}
        branch = None
        for line in text.splitlines():
            stripped = line.strip()
            if re.match(r"#If\s+(Win64|VBA7)\b", stripped):
                branch = "64"
            elif stripped.startswith("#Else"):
                branch = "32"
            elif stripped.startswith("#End If"):
                branch = None
            declare = re.match(r"(?:Public |Private )?Declare (PtrSafe )?Function (\w+) Lib \"slateload\.dll\" "
                               r"\((.*)\) As (\w+)$", stripped)
            if not declare:
                if re.search(r"\bDeclare\b.*slateload", stripped):
                    self.fail(where, f"a declaration this check cannot read: {stripped}")
                for call in re.findall(r"\b(SlateLoadW|SlateSaveW)\(([^,]*),", stripped):
                    if not call[1].strip().startswith("StrPtr("):
                        self.fail(where, f"{call[0]} is called without StrPtr: {stripped}")
                continue
            if branch is None:
                self.fail(where, f"{declare.group(2)} is declared outside #If Win64 / #Else")
                continue
            ptrsafe, name, arguments, result = declare.groups()
            if branch == "64" and not ptrsafe:
                self.fail(where, f"{name} in the 64-bit branch lacks PtrSafe")
            pointer = "LongPtr" if branch == "64" else "Long"
            kinds = []
            for argument in arguments.split(","):
                typed = re.match(r"(ByVal|ByRef) \w+ As (\w+)$", argument.strip())
                if typed is None:
                    kinds.append(None)
                    continue
                passing, kind = typed.groups()
                if passing == "ByRef":
                    kinds.append("int32 out" if kind == "Long" else None)
                elif kind == "String":
                    kinds.append("ansi" if not name.endswith("W") else None)
                elif name.endswith("W") and len(kinds) == 0:
                    kinds.append("wide" if kind == pointer else None)
                else:
                    kinds.append("int32" if kind == "Long" else None)
            if result != "Long":
                self.fail(where, f"{name} returns {result}, not Long")
            # VBA's Declare is always __stdcall; CDecl would say otherwise.
            self.check(f"{where} ({branch}-bit)", name, kinds, "CDecl" not in arguments)
            branches[branch][name] = kinds
        for bits, declared in branches.items():
            if complete and set(declared) != set(self.exports):
                self.fail(where, f"the {bits}-bit branch declares {sorted(declared)}, not every export")
        if not branches["64"] or not branches["32"]:
            self.fail(where, "no #If Win64 branch and #Else branch of declarations")

    def csharp(self, where, text, complete):
        declared = set()
        for attribute, name, arguments, result in self._csharp(text):
            declared.add(name)
            if not re.match(r'"slateload\.dll"', attribute):
                self.fail(where, f"{name} imports from another DLL: {attribute}")
            if "SetLastError = true" not in attribute:
                self.fail(where, f"{name} lacks SetLastError = true")
            unicode = "CharSet = CharSet.Unicode" in attribute
            if name.endswith("W") and not unicode:
                self.fail(where, f"{name} lacks CharSet = CharSet.Unicode")
            if "ExactSpelling = true" not in attribute and "EntryPoint" not in attribute:
                self.fail(where, f"{name} lacks ExactSpelling = true")
            convention = re.search(r"CallingConvention = CallingConvention\.(\w+)", attribute)
            kinds = []
            for argument in arguments.split(","):
                words = argument.split()
                kind = words[0] if words else None
                if kind == "string":
                    kinds.append("wide" if unicode else "ansi")
                elif kind in ("out", "ref"):
                    kinds.append("int32 out" if words[1:2] == ["int"] else None)
                else:
                    kinds.append("int32" if kind == "int" else None)
            if result != "int":
                self.fail(where, f"{name} returns {result}, not int")
            self.check(where, name, kinds, convention is None or convention.group(1) in ("Winapi", "StdCall"))
        if not declared:
            self.fail(where, "no DllImport declarations")
        without_ansi = {n for n in self.exports if "ansi" not in self.kinds.get(n, [])}
        if complete and declared != without_ansi:
            self.fail(where, f"declares {sorted(declared)}, not the exports without an ANSI path {sorted(without_ansi)}")

    @staticmethod
    def _csharp(text):
        pattern = (r"\[DllImport\(([^\]]*)\)\]\s*(?:public |internal |private )?static extern (\w+) (\w+)"
                   r"\(([^)]*)\);")
        return [(attribute, name, arguments, result)
                for attribute, result, name, arguments in re.findall(pattern, text)]

    def koffi(self, where, text):
        """lib.func('int32_t __stdcall Name(const char16_t *path, int32_t mode, int32_t deleteFlag)')"""
        found = re.findall(r"\.func\(\s*['\"]([^'\"]*)['\"]\s*\)", text)
        if not found:
            self.fail(where, "no koffi lib.func declarations")
        for prototype in found:
            match = re.match(r"(\w+)\s+(__stdcall\s+)?(\w+)\((.*)\)$", prototype.strip())
            if match is None:
                self.fail(where, f"a prototype this check cannot read: {prototype}")
                continue
            result, stdcall, name, arguments = match.groups()
            kinds = []
            for argument in arguments.split(","):
                kind = re.sub(r"\s*\w+$", "", argument.strip()).replace(" *", "*")
                kinds.append({"const char16_t*": "wide", "const char*": "ansi", "int32_t": "int32",
                              "_Out_ int32_t*": "int32 out"}.get(kind))
            if result != "int32_t":
                self.fail(where, f"{name} returns {result}, not int32_t")
            self.check(where, name, kinds, stdcall is not None)

    @staticmethod
    def _ctype(name):
        pointer = re.fullmatch(r"ctypes\.POINTER\(ctypes\.(\w+)\)", name)
        if pointer:
            return "int32 out" if pointer.group(1) == "c_int32" else None
        return {"c_wchar_p": "wide", "c_char_p": "ansi", "c_int32": "int32"}.get(name.split(".")[-1])

    def ctypes(self, where, text):
        """dll = ctypes.WinDLL(...) (stdcall); dll.Name.argtypes = [...]; dll.Name.restype = ..."""
        library = re.search(r"(\w+)\s*=\s*ctypes\.(WinDLL|CDLL|windll\.\w+)\(", text)
        if library is None:
            return self.fail(where, "no ctypes library")
        variable = library.group(1)
        names = set(re.findall(rf"\b{variable}\.(\w+)\.argtypes", text))
        if not names:
            self.fail(where, "no argtypes declared")
        for name in names:
            argtypes = re.search(rf"\b{variable}\.{name}\.argtypes\s*=\s*\[([^\]]*)\]", text).group(1)
            restype = re.search(rf"\b{variable}\.{name}\.restype\s*=\s*ctypes\.(\w+)", text)
            kinds = [self._ctype(t.strip()) for t in argtypes.split(",")]
            if restype is None or restype.group(1) != "c_int32":
                self.fail(where, f"{name} has no restype ctypes.c_int32")
            self.check(where, name, kinds, library.group(2) == "WinDLL")


def doc_blocks(root):
    """[(page, language, code)] of the fenced blocks of the README and docs/."""
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    blocks = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            for language, code in re.findall(r"^```(\w+)\n(.*?)^```", f.read(), re.M | re.S):
                blocks.append((os.path.relpath(page, root), language, code))
    return blocks


def main():
    root, shipped_in = sys.argv[1], sys.argv[2:]
    checker = Checker(root)
    for path in SHIPPED:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        (checker.vba if path.endswith(".bas") else checker.csharp)(path, text, True)
    seen = set()
    for number, (page, language, code) in enumerate(doc_blocks(root)):
        where = f"{page}, {language} block {number}"
        if language == "vb" and "Declare" in code:
            checker.vba(where, code, False)
        elif language == "csharp" and "DllImport" in code:
            checker.csharp(where, code, False)
        elif language in ("js", "javascript") and "koffi" in code:
            checker.koffi(where, code)
        elif language == "python" and "ctypes" in code:
            checker.ctypes(where, code)
        else:
            continue
        seen.add(language)
    for language in ("vb", "csharp", "js", "python"):
        if language not in seen:
            checker.fail("the docs", f"no {language} block of declarations")
    # Shipped beside the header, in every installed tree and zip.
    for place in shipped_in:
        if place.endswith(".zip"):
            with zipfile.ZipFile(place) as archive:
                names = {"/".join(n.split("/")[1:]) for n in archive.namelist()}
        else:
            names = {p for p in SHIPPED if os.path.isfile(os.path.join(place, p))}
        for path in SHIPPED:
            if path not in names:
                checker.fail(place, f"has no {path}")
    for failure in checker.failures:
        print("FAILED:", failure)
    if not checker.failures:
        print(f"every declaration matches the export list {sorted(checker.exports)}")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
