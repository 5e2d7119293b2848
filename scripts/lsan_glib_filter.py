#!/usr/bin/env python3
"""Runs a command under LeakSanitizer and fails on every leak except GLib's own.

GLib deliberately never frees some tables: the quark table, which grows by
replacing its block and leaves the old one unreferenced (for lock-free
readers), and the type system's tables. Debian ships GLib without symbols
for its static functions, so such a leak's stack reads

    #0 malloc (the sanitizer's interceptor)
    #1 g_malloc (libglib-2.0.so.0)
    #2 (libglib-2.0.so.0+0x647fb)
    #3 (libglib-2.0.so.0+0x1df14)
    #4 call_init elf/dl-init.c:74  ...

LeakSanitizer's own suppressions match one pattern against any frame, so a
pattern broad enough for that stack ("libglib-2.0.so") would also hide a leak
of ours, whose stack has g_malloc in it too. This filter is stricter: a leak
is GLib's only when EVERY frame above the allocator is in GLib, GObject or
the dynamic loader. Any frame elsewhere (the element in gst/, the library,
the test, GStreamer itself) makes it a leak that fails the run.

usage: lsan_glib_filter.py COMMAND [ARGS...]   (the command's stderr is parsed)
       lsan_glib_filter.py --self-test
"""
import os
import re
import subprocess
import sys

# Frames that may make up a tolerated leak's stack.
GLIB_FRAME = re.compile(
    r"libglib-2\.0\.so|libgobject-2\.0\.so|elf/dl-init\.c|ld-linux[-\w.]*\.so|/ld-[\d.]+\.so|_dl_init|call_init")
ALLOCATOR = re.compile(r"asan_malloc_linux|lsan_interceptors|__interceptor_(malloc|calloc|realloc)|"
                       r"\bin (malloc|calloc|realloc)\b")
HEADER = re.compile(r"^(Direct|Indirect) leak of (\d+) byte")
FRAME = re.compile(r"^\s+#(\d+) ")


def leaks(text):
    """Yields (header, frames) for each leak report in `text`."""
    current = None
    for line in text.splitlines():
        if HEADER.match(line):
            if current:
                yield current
            current = (line, [])
        elif current and FRAME.match(line):
            current[1].append(line.strip())
        elif current and not line.strip():
            yield current
            current = None
    if current:
        yield current


def glib_own(frames):
    rest = [f for f in frames if not ALLOCATOR.search(f)]
    return bool(rest) and all(GLIB_FRAME.search(f) for f in rest)


def judge(text):
    """(tolerated, failing) leak reports."""
    ok, bad = [], []
    for header, frames in leaks(text):
        (ok if glib_own(frames) else bad).append((header, frames))
    return ok, bad


SELF_TEST_GLIB = """Direct leak of 16384 byte(s) in 1 object(s) allocated from:
    #0 0x7fae41eb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7fae41b4c658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)
    #2 0x7fae41b567fb  (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x647fb)
    #3 0x7fae41b0ff14  (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x1df14)
    #4 0x7fae425e5a1d in call_init elf/dl-init.c:74
    #5 0x7fae425e5b03 in _dl_init elf/dl-init.c:121
    #6 0x7fae425fbb9f  (/lib64/ld-linux-x86-64.so.2+0x1ab9f)
"""
SELF_TEST_OURS = """Direct leak of 8 byte(s) in 1 object(s) allocated from:
    #0 0x7f3c2a6b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7f3c2a3ec658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)
    #2 0x7f3c2a40a1f2 in g_strdup (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x781f2)
    #3 0x7f3c28f1c4a1 in gst_peq_start /src/gst/gstpeq.cpp:470
    #4 0x7f3c2a7f3b10  (/lib/x86_64-linux-gnu/libgstbase-1.0.so.0+0x3ab10)
"""


def self_test():
    ok, bad = judge(SELF_TEST_GLIB + "\n" + SELF_TEST_OURS)
    assert len(ok) == 1 and "16384" in ok[0][0], ok
    assert len(bad) == 1 and "8 byte" in bad[0][0], bad
    print("lsan_glib_filter: self-test passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    env = dict(os.environ)
    # Leaks are reported with exit status 23 and judged here; every other
    # sanitizer report still aborts the process.
    env["LSAN_OPTIONS"] = "exitcode=23:" + env.get("LSAN_OPTIONS", "")
    proc = subprocess.run(argv[1:], stderr=subprocess.PIPE, env=env)
    text = proc.stderr.decode(errors="replace")
    sys.stderr.write(text)
    ok, bad = judge(text)
    print(f"lsan_glib_filter: {len(ok)} report(s) of GLib's own tables tolerated, "
          f"{len(bad)} leak(s) elsewhere")
    if bad:
        for header, frames in bad:
            print(header + "\n    " + "\n    ".join(frames), file=sys.stderr)
        return 1
    if proc.returncode not in (0, 23):
        return proc.returncode
    if proc.returncode == 23 and not ok:
        return 23
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
