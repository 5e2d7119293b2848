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

A tail call (the caller pops its frame, then branches to the callee: GCC's
sibling calls, read from the disassembly of libpeq.so) stacks the callee's
frame where the caller's was, not on top of it.

--limit BYTES: exit non-zero when an entry point's worst stack exceeds it.
--apart FUNCTION (repeatable, the demangled name without its parameters):
the paths through FUNCTION are measured and printed on their own, and
held to the limit only with --limit-apart BYTES.

usage: stack_usage.py BUILD_DIR [--markdown] [--limit BYTES]
                      [--apart FUNCTION]... [--limit-apart BYTES]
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


def tool(build, env, suffix):
    """The build's own binutils (CMakeCache.txt), unless env names one."""
    if os.environ.get(env):
        return os.environ[env]
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            m = re.search(r"^CMAKE_OBJDUMP:FILEPATH=(.+)$", f.read(), re.M)
        if m:
            return m.group(1).strip()[:-len("objdump")] + suffix
    except OSError:
        pass
    return "arm-linux-gnueabi-" + suffix


def tail_calls(build):
    """{caller: callees reached only by a branch to their first instruction}."""
    lib = os.path.join(build, "libpeq.so")
    try:
        code = subprocess.run([tool(build, "OBJDUMP", "objdump"), "-d", "--no-show-raw-insn", lib],
                              check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    head = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
    ins = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)\s+(?:\S+\s+)?[0-9a-f]+ <([^>+]+)>\s*$")
    calls, branches, fn = {}, {}, None
    for line in code.splitlines():
        m = head.match(line)
        if m:
            fn = m.group(1)
            continue
        m = ins.match(line)
        if not m or fn is None or m.group(2) == fn or "@" in m.group(2):
            continue
        mnem = m.group(1)
        if mnem in ("bl", "blx", "call", "calll"):
            calls.setdefault(fn, set()).add(m.group(2))
        elif mnem.startswith(("b", "j")):
            branches.setdefault(fn, set()).add(m.group(2))
    return {fn: targets - calls.get(fn, set()) for fn, targets in branches.items()}


def helper_frames(build, names):
    """Upper bound of the stack each libgcc helper takes, from libpeq.so."""
    lib = os.path.join(build, "libpeq.so")
    objdump = tool(build, "OBJDUMP", "objdump")
    readelf = tool(build, "READELF", "readelf")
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


def symbol(title):
    """A call graph's title of a file-local function is "path:symbol"."""
    return title.rsplit(":", 1)[-1] if ".c" in title.split(":", 1)[0] else title


def worst(fn, frames, edges, helpers, tails, apart, stack=()):
    """(bytes, chain, external callees on the way) of the deepest path from fn;
    chains through the functions in apart are left out."""
    if fn in stack:
        return None  # recursion: no bound
    own = frames[fn][0]
    best = (own, [(fn, own, "")], set())
    for callee in sorted(edges.get(fn, ())):
        if callee in apart:
            continue
        if callee in frames:
            sub = worst(callee, frames, edges, helpers, tails, apart, stack + (fn,))
            if sub is None:
                return None
        elif callee in helpers:
            sub = (helpers[callee], [(callee, helpers[callee], "")], set())
        else:
            best[2].add(callee)
            continue
        # A tail call: the caller's frame is gone before the callee's.
        under = 0 if symbol(callee) in tails.get(symbol(fn), ()) else own
        if under + sub[0] > best[0]:
            note = "" if under else "popped before its tail call"
            best = (under + sub[0], [(fn, own, note)] + sub[1], best[2] | sub[2])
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


def option(name, default=None, many=False):
    values = [sys.argv[i + 1] for i, a in enumerate(sys.argv[:-1]) if a == name]
    return values if many else (values[-1] if values else default)


def main():
    valued = {"--limit", "--apart", "--limit-apart"}
    args = [a for i, a in enumerate(sys.argv[1:], 1)
            if not a.startswith("--") and sys.argv[i - 1] not in valued]
    markdown = "--markdown" in sys.argv
    if len(args) != 1:
        sys.exit(__doc__)
    build = args[0]
    limit = option("--limit")
    limit_apart = option("--limit-apart")
    frames, labels, edges = read_graph(build)
    callees = {c for cs in edges.values() for c in cs if c not in frames}
    helpers = helper_frames(build, {c for c in callees if c.startswith("__aeabi_")})
    tails = tail_calls(build)

    def name(fn):
        return labels[fn].split("(")[0].split()[-1] if fn in labels else fn

    apart_names = option("--apart", many=True)
    apart = {fn for fn in frames if name(fn) in apart_names}
    missing = set(apart_names) - {name(fn) for fn in apart}
    if missing:
        sys.exit(f"stack_usage.py: --apart {', '.join(sorted(missing))}: no such function in {build}")

    rows = []
    for entry in ENTRY_POINTS:
        if entry not in frames:
            sys.exit(f"stack_usage.py: entry point {entry} not found in the call graphs under {build}")
        result = worst(entry, frames, edges, helpers, tails, apart)
        whole = worst(entry, frames, edges, helpers, tails, set())
        if result is None or whole is None:
            sys.exit(f"stack_usage.py: {entry} reaches a recursive call: no bound")
        total, chain, _ = result
        ext = sorted(c for c in externals_below(entry, frames, edges) if c not in helpers)
        rows.append((entry, total, chain, ext, whole if whole[0] > total else None))
        if any(frames[f][1] != "static" for f, _, _ in chain if f in frames):
            print(f"note: {entry}: a frame on the path is dynamic", file=sys.stderr)

    def path(chain):
        return " → ".join(f"`{name(f)}` {b}" + (f" ({n})" if n else "") for f, b, n in chain)

    if markdown:
        print("| entry point | worst stack, bytes | deepest chain (frame bytes) | libc/libm calls not counted |")
        print("|---|---:|---|---|")
        for entry, total, chain, ext, whole in rows:
            print(f"| `{entry}` | {total} | {path(chain)} | {', '.join(ext) or '-'} |")
            if whole:
                print(f"| `{entry}`, through {', '.join(apart_names)} | {whole[0]} | {path(whole[1])} | |")
    else:
        def show(chain):
            for f, b, n in chain:
                kind = "libgcc, estimated" if f in helpers and f not in frames else frames[f][1]
                print(f"    {b:5d}  {name(f)}  ({kind}{', ' + n if n else ''})")

        for entry, total, chain, ext, whole in rows:
            print(f"{entry}: {total} bytes")
            show(chain)
            if ext:
                print(f"    plus the stack of: {', '.join(ext)} (libc/libm, not counted)")
            if whole:
                print(f"  {entry} through {', '.join(apart_names)}: {whole[0]} bytes")
                show(whole[1])
        print("per-function frames (GCC -fstack-usage):")
        for fn in sorted(frames, key=lambda f: -frames[f][0]):
            print(f"    {frames[fn][0]:5d}  {labels[fn]}")

    failed = False
    for entry, total, _, _, whole in rows:
        if limit is not None and total > int(limit):
            print(f"stack_usage.py: {entry}: worst stack {total} bytes, above the limit of {limit}",
                  file=sys.stderr)
            failed = True
        if whole and limit_apart is not None and whole[0] > int(limit_apart):
            print(f"stack_usage.py: {entry} through {', '.join(apart_names)}: {whole[0]} bytes, "
                  f"above the limit of {limit_apart}", file=sys.stderr)
            failed = True
    if limit is not None and not failed:
        print(f"worst stack of every entry point within {limit} bytes")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:  # the reader (head, less) stopped early
        sys.stderr.close()
