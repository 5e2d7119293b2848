#!/usr/bin/env python3
"""Worst-case stack depth of the library's entry points on a cross build.

Reads the call graphs with frame sizes that GCC writes next to each object of
the library when built with -fstack-usage -fcallgraph-info=su (the ARM
toolchain file turns both on), and walks every path from each entry point.

Functions of the library count with GCC's own frame sizes. Soft-float helpers
linked in from libgcc count with an estimate from their code in libpeq.so:
the sum of every push and stack adjustment in the function body, an upper
bound for these leaf routines. libc and libm functions (tan, pow, memcpy, ...)
are outside the build; they are listed, not counted.

usage: stack_usage.py BUILD_DIR [--markdown]
"""
import glob
import os
import re
import subprocess
import sys

ENTRY_POINTS = ["peq_query_ppp_mem", "peq_ppp_init", "peq_ppp_frame", "peq_get_version_info"]

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
FRAME = re.compile(r'\\n(\d+) bytes \(([a-z,]+)\)')


def read_graph(build):
    files = glob.glob(os.path.join(build, "CMakeFiles", "peq_core.dir", "**", "*.ci"), recursive=True)
    if not files:
        sys.exit(f"stack_usage.py: no call-graph files (*.ci) under {build}/CMakeFiles/peq_core.dir; "
                 "build with -fstack-usage -fcallgraph-info=su (cmake/toolchains/arm-linux-gnueabi.cmake)")
    frames, labels, edges = {}, {}, {}
    for path in files:
        with open(path) as f:
            text = f.read()
        for title, label in NODE.findall(text):
            m = FRAME.search(label)
            if m:
                frames[title] = (int(m.group(1)), m.group(2))
                labels[title] = label.split("\\n")[0]
        for src, dst in EDGE.findall(text):
            edges.setdefault(src, set()).add(dst)
    return frames, labels, edges


def helper_frames(build, names):
    """Upper bound of the stack each libgcc helper takes, from libpeq.so."""
    lib = os.path.join(build, "libpeq.so")
    objdump = os.environ.get("OBJDUMP", "arm-linux-gnueabi-objdump")
    readelf = os.environ.get("READELF", "arm-linux-gnueabi-readelf")
    try:
        symtab = subprocess.run([readelf, "-sW", lib], check=True,
                                capture_output=True, text=True).stdout
        code = subprocess.run([objdump, "-d", "--no-show-raw-insn", lib], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    # A helper and its aliases (__aeabi_dadd, __adddf3) share one body.
    spans = {}
    for line in symtab.splitlines():
        f = line.split()
        if len(f) == 8 and f[3] == "FUNC" and f[6] != "UND" and f[7] in names:
            spans[f[7]] = (int(f[1], 16), int(f[2]))
    push = re.compile(r"\t(?:push|stmdb\tsp!,)\s*\{([^}]*)\}")
    sub = re.compile(r"\tsub\tsp, sp, #(\d+)")
    pre = re.compile(r"\tstr\t\S+, \[sp, #-(\d+)\]!")
    per_address = []
    for line in code.splitlines():
        m = re.match(r"^\s+([0-9a-f]+):", line)
        if not m:
            continue
        taken = 0
        m2 = push.search(line)
        if m2:
            for part in m2.group(1).split(","):
                r = re.match(r"r(\d+)-r(\d+)", part.strip())
                taken += 4 * (int(r.group(2)) - int(r.group(1)) + 1 if r else 1)
        for rx in (sub, pre):
            m2 = rx.search(line)
            if m2:
                taken += int(m2.group(1))
        if taken:
            per_address.append((int(m.group(1), 16), taken))
    return {name: sum(t for a, t in per_address if lo <= a < lo + size)
            for name, (lo, size) in spans.items()}


def worst(fn, frames, edges, helpers, stack=()):
    """(bytes, chain, external callees on the way) of the deepest path from fn."""
    if fn in stack:
        return None  # recursion: no bound
    own = frames[fn][0]
    best = (own, [(fn, own)], set())
    for callee in sorted(edges.get(fn, ())):
        if callee in frames:
            sub = worst(callee, frames, edges, helpers, stack + (fn,))
            if sub is None:
                return None
        elif callee in helpers:
            sub = (helpers[callee], [(callee, helpers[callee])], set())
        else:
            best[2].add(callee)
            continue
        if own + sub[0] > best[0]:
            best = (own + sub[0], [(fn, own)] + sub[1], best[2] | sub[2])
        else:
            best[2].update(sub[2])
    return best


def externals_below(fn, frames, edges, seen=None):
    seen = set() if seen is None else seen
    out = set()
    if fn in seen:
        return out
    seen.add(fn)
    for callee in edges.get(fn, ()):
        if callee in frames:
            out |= externals_below(callee, frames, edges, seen)
        else:
            out.add(callee)
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    if len(args) != 1:
        sys.exit(__doc__)
    build = args[0]
    frames, labels, edges = read_graph(build)
    callees = {c for cs in edges.values() for c in cs if c not in frames}
    helpers = helper_frames(build, {c for c in callees if c.startswith("__aeabi_")})

    def name(fn):
        return labels[fn].split("(")[0].split()[-1] if fn in labels else fn

    rows = []
    for entry in ENTRY_POINTS:
        if entry not in frames:
            sys.exit(f"stack_usage.py: entry point {entry} not found in the call graphs under {build}")
        result = worst(entry, frames, edges, helpers)
        if result is None:
            sys.exit(f"stack_usage.py: {entry} reaches a recursive call: no bound")
        total, chain, _ = result
        ext = sorted(c for c in externals_below(entry, frames, edges) if c not in helpers)
        rows.append((entry, total, chain, ext))
        if any(frames[f][1] != "static" for f, _ in chain if f in frames):
            print(f"note: {entry}: a frame on the path is dynamic", file=sys.stderr)

    if markdown:
        print("| entry point | worst stack, bytes | deepest chain (frame bytes) | libc/libm calls not counted |")
        print("|---|---:|---|---|")
        for entry, total, chain, ext in rows:
            path = " → ".join(f"`{name(f)}` {b}" for f, b in chain)
            print(f"| `{entry}` | {total} | {path} | {', '.join(ext) or '-'} |")
    else:
        for entry, total, chain, ext in rows:
            print(f"{entry}: {total} bytes")
            for f, b in chain:
                kind = "libgcc, estimated" if f in helpers and f not in frames else frames[f][1]
                print(f"    {b:5d}  {name(f)}  ({kind})")
            if ext:
                print(f"    plus the stack of: {', '.join(ext)} (libc/libm, not counted)")
        print("per-function frames (GCC -fstack-usage):")
        for fn in sorted(frames, key=lambda f: -frames[f][0]):
            print(f"    {frames[fn][0]:5d}  {labels[fn]}")


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:  # the reader (head, less) stopped early
        sys.stderr.close()
