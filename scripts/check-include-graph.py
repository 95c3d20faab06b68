#!/usr/bin/env python3
"""Fails on an include that points up the library graph or closes a circle.

The libraries, bottom first; a file may include headers of its own library
and of the libraries below it, never of one above. A module is a header with
its sources (x.hpp, x.cpp, x_posix.cpp, x_win.cpp); no two modules may reach
each other through their includes.
"""
import os
import re
import sys

LAYERS = [
    ("base",),
    ("backup_format",),
    ("backend",),
    ("desktop",),
    ("rthook",),
    ("giris",),
    ("tools", "plugins"),
]
RANK = {name: rank for rank, names in enumerate(LAYERS) for name in names}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def library_of(path):
    return path.split("/", 1)[0]


def module_of(path):
    stem = re.sub(r"\.(cpp|hpp|h|c)$", "", path)
    return re.sub(r"_(posix|win)$", "", stem)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    edges = {}
    for library in RANK:
        for folder, _, files in os.walk(os.path.join(root, library)):
            for name in files:
                if not re.search(r"\.(cpp|hpp|h|c)$", name):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                with open(os.path.join(root, path), encoding="utf-8") as source:
                    text = source.read()
                for target in INCLUDE.findall(text):
                    target_library = library_of(target)
                    if target_library not in RANK:
                        continue
                    if RANK[target_library] > RANK[library] or (
                        RANK[target_library] == RANK[library] and target_library != library
                    ):
                        problems.append(f"{path}: includes {target}, which lies above {library}/")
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
