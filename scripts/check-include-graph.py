#!/usr/bin/env python3
"""Fails on an include that points up the library graph or closes a circle,
and on a header comment that names a project file that does not exist.

The libraries, bottom first; a file may include headers of its own library
and of the libraries below it, never of one above nor of one beside it on
the same floor. The backend is three libraries, one per folder: its
framework, what it shares with the data gates and the restore tool (the
data key's crypto and the security file), and the records application. The
data gates and the records application stand beside each other; the
restore tool stands on the data gates and never on the records application
or the launcher. Inside base, the crypto
implementations, the system's random generator and the SQLite connection
are libraries of their own (base_crypto_*, base_system_random,
base_sqlite): an implementation sees only the primitives' interface and the
system's generator, and the rest of base never opens a database. A module is a header
with its sources (x.hpp, x.cpp, x_posix.cpp, x_win.cpp, x_internal.hpp); no
two modules may reach each other through their includes. A module's
x_internal.hpp is for its own sources and for the tests, fuzzers and
benchmarks; other production code uses public headers.
"""
import os
import re
import sys

LAYERS = [
    ("base",),
    ("backup_format",),
    ("backend/framework", "backend/shared"),
    ("backend/records", "data"),
    ("desktop",),
    ("rthook",),
    ("giris",),
    ("tools", "plugins"),
]
RANK = {name: rank for rank, names in enumerate(LAYERS) for name in names}
# Libraries a library may not reach although they rank below it.
FORBIDDEN = {"tools": {"desktop", "rthook", "giris", "backend/records"}}
# Folders outside the libraries whose files may include any module's
# x_internal.hpp, to drive its steps one by one.
INTERNAL_READERS = ("tests", "fuzz", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# base's own libraries: what each file belongs to, and which base headers a
# file of that library may include (None: any but those of base_sqlite).
BASE_CRYPTO_INTERFACE = {"base/crypto_primitives.hpp", "base/crypto_types.hpp"}
BASE_SQLITE = {"base/sqlite.hpp", "base/sqlite.cpp"}


def base_target_of(path):
    if path in BASE_SQLITE:
        return "base_sqlite"
    match = re.fullmatch(r"base/crypto_(openssl|gcrypt)\.cpp", path)
    if match:
        return "base_crypto_" + match.group(1)
    # The system's random generator, beneath the implementations: the
    # libgcrypt one must never let libgcrypt gather entropy of its own.
    if re.fullmatch(r"base/system_random(_[a-z]+\.cpp|\.hpp)", path):
        return "base_system_random"
    return "base"


def base_include_problem(path, target):
    """Why `path`, a file of base, may not include `target`, or None."""
    own = base_target_of(path)
    if (own.startswith("base_crypto_") and target not in BASE_CRYPTO_INTERFACE
            and base_target_of(target) not in (own, "base_system_random")):
        return f"{path}: includes {target}, but {own} links nothing of base"
    if own == "base" and target in BASE_SQLITE:
        return f"{path}: includes {target}, which belongs to base_sqlite above base"
    return None


# A header comment that names a file of the project: a path under one of the
# tree's folders, or a bare C++ file name.
NAMED_PATH = re.compile(r"(?<![\w./-])((?:[\w.-]+/)*[\w.-]+\.(?:hpp|h|cpp|c|py|sh|cmake|mjs))\b")
COMMENT = re.compile(r"//(.*)$|/\*(.*?)\*/", re.M | re.S)


def stale_names(root, path, text, known_names):
    problems = []
    top_folders = {entry for entry in os.listdir(root) if os.path.isdir(os.path.join(root, entry))}
    for match in COMMENT.finditer(text):
        comment = match.group(1) if match.group(1) is not None else match.group(2)
        for name in NAMED_PATH.findall(comment):
            if "/" in name:
                if name.split("/", 1)[0] not in top_folders:
                    continue
                if not os.path.exists(os.path.join(root, name)):
                    problems.append(f"{path}: a comment names {name}, which does not exist")
            elif name.endswith((".hpp", ".cpp")):
                if not os.path.exists(os.path.join(root, os.path.dirname(path), name)) and name not in known_names:
                    problems.append(f"{path}: a comment names {name}, which does not exist")
    return problems


def library_of(path):
    parts = path.split("/")
    # The backend's folders are libraries of their own.
    if parts[0] == "backend" and len(parts) > 2:
        return "backend/" + parts[1]
    return parts[0]


def internal_include_problem(path, target):
    """Why `path` may not include `target`, an x_internal.hpp, or None."""
    if not target.endswith("_internal.hpp") or path.split("/", 1)[0] in INTERNAL_READERS:
        return None
    if module_of(path) == module_of(target):
        return None
    return f"{path}: includes {target}, which only its own module, tests, fuzzers and benchmarks may include"


def module_of(path):
    stem = re.sub(r"\.(cpp|hpp|h|c)$", "", path)
    return re.sub(r"_(posix|win|internal)$", "", stem)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    edges = {}
    known_names = set()
    for library in RANK:
        for folder, _, files in os.walk(os.path.join(root, library)):
            known_names.update(files)
    for library in RANK:
        for folder, _, files in os.walk(os.path.join(root, library)):
            for name in files:
                if not re.search(r"\.(cpp|hpp|h|c)$", name):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                with open(os.path.join(root, path), encoding="utf-8") as source:
                    text = source.read()
                if name.endswith((".hpp", ".h")):
                    problems += stale_names(root, path, text, known_names)
                for target in INCLUDE.findall(text):
                    problem = internal_include_problem(path, target)
                    if problem:
                        problems.append(problem)
                    target_library = library_of(target)
                    if target_library not in RANK:
                        continue
                    if RANK[target_library] > RANK[library]:
                        problems.append(f"{path}: includes {target}, which lies above {library}/")
                    elif RANK[target_library] == RANK[library] and target_library != library:
                        problems.append(f"{path}: includes {target}; {library}/ and {target_library}/ stand beside "
                                        "each other, and neither may include the other")
                    elif target_library in FORBIDDEN.get(library, ()):
                        problems.append(f"{path}: includes {target}; {library}/ may not stand on {target_library}/")
                    elif library == "base":
                        problem = base_include_problem(path, target)
                        if problem:
                            problems.append(problem)
                    source_module, target_module = module_of(path), module_of(target)
                    if source_module != target_module:
                        edges.setdefault(source_module, set()).add(target_module)

    # Circles between modules: strongly connected components of more than one.
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in edges.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                circles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    for circle in circles:
        problems.append("modules that include each other: " + ", ".join(circle))

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("include graph: every arrow points down, no circles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
