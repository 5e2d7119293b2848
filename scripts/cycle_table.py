#!/usr/bin/env python3
"""Cost of one biquad section per sample on ARM targets: the plain kernels,
the DSP kernels (32-bit sums on DSP instructions) and, on AArch64, the NEON
lane core, beside CMSIS-DSP's arm_biquad_cas_df1_32x64_q31 and
arm_biquad_cascade_df1_q31 built from a copy of CMSIS-DSP given by its path.

Two figures, both ESTIMATES, neither a measurement on hardware:

- instructions per sample: the instructions qemu-user executes between the
  probe's markers (scripts/cycles/probe.cpp: one section, one block of N mono
  samples), counted one by one (qemu -singlestep -d exec,nochain), divided
  by N. Exact for qemu's execution of the code; says nothing of timing.
- cycles per sample: the instructions per sample above divided by the
  instructions per cycle that llvm-mca-14's model of each core gives the
  kernel's inner loop (found from the same trace: the hottest contiguous
  run of instructions) in its steady state. An ideal-cache estimate, which
  assumes the code around the loop runs at the loop's rate. llvm-mca 14
  takes no IT blocks: they are left out (see mca_input).
- ARM-state builds (ARMv5TE, ARMv6), which llvm-mca has no model for: the
  whole trace run through scripts/arm1176_model.py, an in-order model of
  the ARM1176 from its manual's cycle tables (its assumptions are listed
  there), over every instruction between the markers.

usage: cycle_table.py CMSIS_DSP_DIR [--n N] [--work DIR]
Prints a markdown table. CMSIS-DSP is built with -D__GNUC_PYTHON__ (no
CMSIS-Core headers; these two functions use no intrinsics) and
-DARM_MATH_LOOPUNROLL, as its own builds for Cortex-M do.
packages: g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-aarch64-linux-gnu
          qemu-user llvm-14
"""
import collections
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import arm1176_model  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, compiler, flags, qemu command, objdump, llvm-mca triple, cores
TARGETS = [
    ("ARMv5TE (ARM state)", "arm-linux-gnueabi-g++",
     ["-march=armv5te", "-marm", "-mfloat-abi=soft"], ["qemu-arm", "-cpu", "arm926"],
     "arm-linux-gnueabi-objdump", None, []),
    ("ARMv6 (ARM1176, ARM state)", "arm-linux-gnueabi-g++",
     ["-march=armv6", "-mtune=arm1176jzf-s", "-marm", "-mfloat-abi=soft"],
     ["qemu-arm", "-cpu", "arm1176"], "arm-linux-gnueabi-objdump", None, []),
    # The kernels built for ARMv7E-M; the probe's own code, which calls
    # into glibc's ARM-state code, for ARMv7-A Thumb-2 (M-profile code has
    # no ARM state to call into).
    ("ARMv7E-M (Thumb-2)", "arm-linux-gnueabi-g++",
     ["-mthumb", "-march=armv7-a", "-mfloat-abi=soft",
      "KERNEL:-march=armv7e-m", "KERNEL:-mtune=cortex-m4"], ["qemu-arm"],
     "arm-linux-gnueabi-objdump", "thumbv7em-none-eabi", ["cortex-m4", "cortex-m7"]),
    ("ARMv7-A (Thumb-2, armhf)", "arm-linux-gnueabihf-g++",
     ["-mcpu=cortex-a9"], ["qemu-arm"],
     "arm-linux-gnueabihf-objdump", "thumbv7a-linux-gnueabihf", ["cortex-a9"]),
    ("AArch64", "aarch64-linux-gnu-g++", ["-mcpu=cortex-a53"], ["qemu-aarch64"],
     "aarch64-linux-gnu-objdump", "aarch64-linux-gnu", ["cortex-a53", "cortex-a72"]),
]

# (kernel, width, channels): one section on mono samples, or the frame's
# cascade of 10 bands on interleaved channels (counts per sample, band and
# channel).
KERNELS = [("plain", 16, 1), ("plain", 32, 1), ("dsp", 16, 1), ("dsp", 32, 1),
           ("cmsis_32x64", 32, 1), ("cmsis_q31", 32, 1),
           ("cascade_plain", 16, 2), ("cascade_neon", 16, 2), ("cascade_plain", 32, 2),
           ("cascade_neon", 32, 2), ("cascade_plain", 16, 8), ("cascade_neon", 16, 8),
           ("cascade_plain", 32, 8), ("cascade_neon", 32, 8)]


def sh(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"cycle_table.py: {' '.join(cmd)} failed:\n{r.stderr}")
    return r.stdout


def build(target, cmsis, work):
    name, cxx, allflags, _, _, _, _ = target
    flags = [f for f in allflags if not f.startswith("KERNEL:")]
    kflags = [f[7:] for f in allflags if f.startswith("KERNEL:")]
    out = os.path.join(work, re.sub(r"\W+", "_", name).strip("_"))
    os.makedirs(out, exist_ok=True)
    exe = os.path.join(out, "probe")
    sources = [os.path.join(TOP, s) for s in
               sh(["bash", os.path.join(TOP, "scripts", "core_sources.sh")]).split()]
    defs = []
    objs = []
    inc = ["-I" + os.path.join(TOP, d) for d in ("hdr", "ghdr", "tables")]
    cc = cxx[:-3] + "gcc"
    if cmsis:
        defs += ["-DPEQ_PROBE_CMSIS", "-D__GNUC_PYTHON__", "-DARM_MATH_LOOPUNROLL"]
        cinc = ["-I" + os.path.join(cmsis, "Include"), "-I" + os.path.join(cmsis, "PrivateInclude")]
        inc += cinc
        for f in ("arm_biquad_cascade_df1_32x64_q31.c", "arm_biquad_cascade_df1_32x64_init_q31.c",
                  "arm_biquad_cascade_df1_q31.c", "arm_biquad_cascade_df1_init_q31.c"):
            src = os.path.join(cmsis, "Source", "FilteringFunctions", f)
            obj = os.path.join(out, f[:-2] + ".o")
            sh([cc, "-O2", *flags, *kflags, "-D__GNUC_PYTHON__", "-DARM_MATH_LOOPUNROLL", *cinc,
                "-c", src, "-o", obj])
            objs.append(obj)
    common = ["-O2", "-std=c++17", "-ffp-contract=off", "-fno-exceptions", "-fno-rtti",
              *defs, *inc, "-DPEQ_BUILDING_LIBRARY"]
    for src in sources:
        # The section kernels (and what they call) with the kernel flags.
        kernel = re.match(r"biquad", os.path.basename(src))
        obj = os.path.join(out, os.path.basename(src)[:-4] + ".o")
        extra = []
        if "biquad_neon" in src and "aarch64" in cxx:
            extra = ["-DPEQ_HAVE_NEON"]
        elif "biquad_neon" in src and "gnueabihf" in cxx:
            extra = ["-DPEQ_HAVE_NEON", "-mfpu=neon"]
        sh([cxx, *common, *flags, *(kflags if kernel else []), *extra, "-c", src, "-o", obj])
        objs.append(obj)
    if kflags:
        # The linker refuses to mix M- and A-profile objects by their build
        # attributes; the code itself runs on either (ARMv7E-M Thumb-2 is a
        # subset of ARMv7-A's with the DSP extension).
        objcopy = cxx[:-3] + "objcopy"
        for obj in objs:
            if re.search(r"(biquad|arm_)", os.path.basename(obj)):
                sh([objcopy, "--remove-section=.ARM.attributes", obj])
    sh([cxx, *common, "-static", *flags, os.path.join(TOP, "scripts", "cycles", "probe.cpp"),
        *objs, "-o", exe])
    return exe


def symbols(exe, objdump):
    nm = objdump.replace("objdump", "nm")
    out = {}
    for line in sh([nm, exe]).splitlines():
        f = line.split()
        if len(f) == 3:
            out[f[2]] = int(f[0], 16) & ~1
    return out


def trace(target, exe, kernel, width, n, channels, work):
    log = os.path.join(work, f"trace_{os.getpid()}_{kernel}_{width}_{channels}.log")
    cmd = target[3] + ["-singlestep", "-d", "exec,nochain", "-D", log, exe, kernel, str(width),
                       str(n), str(channels)]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode == 2:
        return None
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr}")
    sym = symbols(exe, target[4])
    begin, end = sym["probe_begin"], sym["probe_end"]
    pcs = []
    with open(log) as f:
        for line in f:
            m = re.match(r"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/", line)
            if m:
                pcs.append(int(m.group(1), 16))
    os.remove(log)
    b = max(i for i, pc in enumerate(pcs) if pc == begin)
    e = max(i for i, pc in enumerate(pcs) if pc == end)
    window = pcs[b + 1:e]
    return window


def hot_loop(window, n):
    """The hottest contiguous run of instructions and the samples a turn."""
    counts = collections.Counter(window)
    top = max(counts.values())
    hot = sorted(pc for pc, c in counts.items() if c >= top * 0.9)
    # The longest run of nearly-as-hot addresses that are close together.
    runs, cur = [], [hot[0]]
    for pc in hot[1:]:
        if pc - cur[-1] <= 8:
            cur.append(pc)
        else:
            runs.append(cur)
            cur = [pc]
    runs.append(cur)
    run = max(runs, key=len)
    turns = min(counts[pc] for pc in run)
    return run[0], run[-1], n / turns


def mca_input(exe, objdump, lo, hi, thumb):
    text = sh([objdump, "-d", "--no-show-raw-insn", f"--start-address={lo:#x}",
               f"--stop-address={hi + 4:#x}", exe])
    lines = [".syntax unified", ".thumb" if thumb else ""] if objdump.startswith("arm") else []
    in_it = 0
    for line in text.splitlines():
        m = re.match(r"^\s+[0-9a-f]+:\s+(.*)$", line)
        if not m:
            continue
        ins = m.group(1).split(";")[0].split("@")[0].split("//")[0].strip()
        ins = re.sub(r"\s*<[^>]*>", "", ins)
        ins = re.sub(r"\t", " ", ins)
        # llvm-mca 14 takes no IT blocks: the IT is left out and its
        # instructions run unconditionally, an approximation of their cost
        # (an IT the core does not fold costs one more issue slot).
        it = re.match(r"^it([te]*) \w+$", ins)
        if it:
            in_it = 1 + len(it.group(1))
            continue
        mnem, _, ops = ins.partition(" ")
        if in_it:
            in_it -= 1
            mnem = re.sub(r"(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)((?:\.[wn])?)$",
                          r"\2", mnem)
        # objdump's wide-encoding suffixes and unsigned-printed negative
        # immediates, as LLVM's assembler reads them.
        mnem = re.sub(r"\.[wn]$", "", mnem)
        ops = re.sub(r"#(\d+)", lambda mm: "#" + str(int(mm.group(1)) - (1 << 32))
                     if int(mm.group(1)) >= 1 << 31 else mm.group(0), ops)
        ins = (mnem + " " + ops).strip()
        # Branches to a fixed address: aim them at the loop's start.
        ins = re.sub(r"^(b(?:\.\w+)?|b[a-z]{2}(?:\.\w)?|cbn?z [^,]+,|tbn?z [^,]+, [^,]+,) [0-9a-f]+$",
                     lambda mm: mm.group(1) + " 0b", ins)
        if ins:
            lines.append(ins)
    return "0:\n" + "\n".join(lines) + "\n"


def mca(asm, triple, cpu, work):
    path = os.path.join(work, "loop.s")
    with open(path, "w") as f:
        f.write(asm)
    out = sh(["llvm-mca-14", f"-mtriple={triple}", f"-mcpu={cpu}", "-iterations=200", path])
    cycles = int(re.search(r"Total Cycles:\s+(\d+)", out).group(1))
    return cycles / 200


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    cmsis = os.path.abspath(args[0])
    n = int(args[args.index("--n") + 1]) if "--n" in args else 512
    work = os.path.abspath(args[args.index("--work") + 1]) if "--work" in args else \
        os.path.join(TOP, "build", "cycles")
    os.makedirs(work, exist_ok=True)
    if not os.path.isfile(os.path.join(cmsis, "Include", "arm_math.h")):
        sys.exit(f"cycle_table.py: {cmsis}: no Include/arm_math.h; give the path of a CMSIS-DSP copy")
    rows = []
    for target in TARGETS:
        exe = build(target, cmsis, work)
        thumb = "-mthumb" in target[2] or "armhf" in target[0]
        code = None  # the disassembly, for the ARM1176 model
        for kernel, width, channels in KERNELS:
            window = trace(target, exe, kernel, width, n, channels, work)
            if window is None:
                continue
            # Per sample of one band on one channel.
            units = n * (10 * channels if kernel.startswith("cascade") else 1)
            per_sample = len(window) / units
            est = []
            if "-marm" in target[2]:
                if code is None:
                    code = arm1176_model.disassembly(exe, target[4])
                est.append(f"arm1176 model {arm1176_model.cycles(window, code)[0] / units:.1f}")
            if target[5]:
                # llvm-mca's throughput for the inner loop, as instructions
                # per cycle, applied to every instruction executed per unit
                # (the loop's own and what runs around it).
                lo, hi, _ = hot_loop(window, units)
                asm = mca_input(exe, target[4], lo, hi, thumb)
                body = sum(1 for line in asm.splitlines()
                           if line and not line.startswith((".", "0:")))
                for cpu in target[6]:
                    ipc = body / mca(asm, target[5], cpu, work)
                    est.append(f"{cpu} {per_sample / ipc:.1f}")
            what = f"{kernel} ({channels} ch)" if kernel.startswith("cascade") else kernel
            rows.append((target[0], what, width, per_sample, "; ".join(est) or "no model"))
    print(f"| target | kernel | width | instructions per sample and band (qemu count, N = {n}) "
          "| est. cycles per sample and band (llvm-mca-14, inner loop; ARM1176 model) |")
    print("|---|---|---:|---:|---|")
    for t, k, w, ips, est in rows:
        print(f"| {t} | {k} | {w} | {ips:.1f} | {est} |")


if __name__ == "__main__":
    main()
