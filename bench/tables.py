#!/usr/bin/env python3
"""The README's tables from peq_bench runs (Google Benchmark JSON).

    bench/tables.py run.json[,run2.json...] [before.json[,...]]

Every figure is the median of a name's repetitions, ns per section-sample
(ns_per_sample_band); ratios are read within one run. With a second file
(an earlier build run in alternation with this one) the shape tables get a
column "before" and the change.
"""
import json
import re
import statistics
import sys


def load(paths):
    reps = {}
    for path in paths.split(","):
        with open(path) as f:
            data = json.load(f)
        collect(data, reps)
    med = {name: statistics.median(v) for name, v in reps.items()}
    iqr = {}
    for name, v in reps.items():
        if len(v) >= 4:
            q = statistics.quantiles(v, n=4)
            iqr[name] = (q[2] - q[0]) / statistics.median(v)
    return med, iqr, data["context"]


def collect(data, reps):
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        value = b.get("ns_per_sample_band", b.get("ns_per_op"))
        if value is None:
            continue
        reps.setdefault(b["run_name"], []).append(value * 1e9)


def args(name):
    return dict(re.findall(r"(\w+):(-?\d+)", name))


def pick(med, family, **want):
    for name, value in med.items():
        if not name.startswith(family + "/"):
            continue
        a = args(name)
        if all(a.get(k) == str(v) for k, v in want.items()):
            return value
    return None


def fmt(v, digits=3):
    return "-" if v is None else f"{v:.{digits}f}"


def main():
    med, iqr, ctx = load(sys.argv[1])
    before = load(sys.argv[2])[0] if len(sys.argv) > 2 else None
    print(f"Run: {ctx.get('date')}, {ctx.get('num_cpus')} CPUs, load {ctx.get('load_avg')}")
    probe = {op: pick(med, "BM_Probe", op=op) for op in range(12)}
    # The cycle: the scalar add chain (op 8) where the run has it, else the
    # vpaddd chain (one cycle on the cores before Zen 5).
    cycle = probe[8] or probe[0]
    if cycle:
        print(f"\nProbe: cycle {cycle:.3f} ns; vpaddd latency {probe[0] / cycle:.1f} cycles; "
              f"vpmuldq latency {probe[1]:.3f} ns ({probe[1] / cycle:.1f} cycles), "
              f"throughput {probe[2]:.3f} ns ({probe[2] / cycle:.2f} cycles)")
        steps = ["lanes in lane order", "half vector", "split form", "scalar pipeline",
                 "scalar, one cmov"]
        print("Recurrence steps (cycles): " + ", ".join(
            f"{name} {probe[op] / cycle:.1f}" for op, name in zip(range(3, 8), steps)
            if probe[op]))
        if probe[9] and probe[10]:
            print(f"ymm loads: {cycle / probe[9]:.2f} a cycle; vpblendvb latency "
                  f"{probe[10] / cycle:.1f} cycles")
        if probe[11]:
            print(f"Half vector step with the select (op 11): {probe[11] / cycle:.1f} cycles")

    print("\n| channels | layout | bits | plain loop | SSE4.1 | AVX2 | SSE4.1 ratio | "
          "AVX2 ratio (IQR of AVX2) | goal |")
    print("|---|---|---|---|---|---|---|---|---|")
    goals = {1: "6x", 2: "9x", 4: "10x", 8: "10x"}
    for ch in (1, 2, 4, 8):
        for block in (0, 1):
            for bits in (16, 32):
                p0 = pick(med, "BM_Cascade", path=0, ch=ch, block=block, bits=bits)
                p2 = pick(med, "BM_Cascade", path=2, ch=ch, block=block, bits=bits)
                p3 = pick(med, "BM_Cascade", path=3, ch=ch, block=block, bits=bits)
                name = f"BM_Cascade/path:3/ch:{ch}/block:{block}/bits:{bits}"
                spread = f" ({iqr[name] * 100:.0f} %)" if name in iqr else ""
                if before:
                    b = pick(before, "BM_Cascade", path=3, ch=ch, block=block, bits=bits)
                    spread += f" [{b:.3f}]" if b else ""
                def ratio(p):  # "-" where the run lacks the path (a filtered run)
                    return f"{p0 / p:.1f}x" if p0 and p else "-"
                print(f"| {ch} | {'block' if block else 'interleaved'} | {bits} | {fmt(p0)} | "
                      f"{fmt(p2)} | {fmt(p3)} | {ratio(p2)} | {ratio(p3)}{spread} | "
                      f"{goals[ch]} |")

    def shape(title, family, key, values, chans, base_key=None):
        print(f"\n{title}")
        cols = " | ".join(str(v) for v in values)
        print(f"| channels | {cols} |")
        print("|---" * (len(values) + 1) + "|")
        for ch in chans:
            ref = pick(med, family, path=3, ch=ch, **{key: base_key}) if base_key else None
            cells = []
            for v in values:
                x = pick(med, family, path=3, ch=ch, **{key: v})
                cell = fmt(x, 2)
                if ref and x:
                    cell += f" ({x / ref:.2f})"
                if before:
                    b = pick(before, family, path=3, ch=ch, **{key: v})
                    if b:
                        cell += f" [{b:.2f}]"
                cells.append(cell)
            print(f"| {ch} | " + " | ".join(cells) + " |")

    shape("Band counts (AVX2, interleaved 16-bit, 1024 samples), (against 10 bands) [before]:",
          "BM_CascadeBands", "bands", range(1, 11), (1, 2, 8), base_key=10)
    shape("Frame sizes (AVX2, interleaved 16-bit, 10 bands), (against 1024) [before]:",
          "BM_CascadeFrameSize", "samples", (64, 256, 1024), (1, 2, 8), base_key=1024)

    print("\nMixed groups (AVX2, interleaved 16-bit): AVX2 [before] and against 10 bands")
    print("| channels | mix | AVX2 | plain loop | against 10 bands |")
    print("|---|---|---|---|---|")
    for ch in (2, 8):
        ten = pick(med, "BM_Cascade", path=3, ch=ch, block=0, bits=16)
        for mix in (0, 1, 2, 3, 4):
            x = pick(med, "BM_CascadeMixed", path=3, ch=ch, mix=mix)
            p = pick(med, "BM_CascadeMixed", path=0, ch=ch, mix=mix)
            if x is None:
                continue
            b = pick(before, "BM_CascadeMixed", path=3, ch=ch, mix=mix) if before else None
            extra = f" [{b:.3f}]" if b else ""
            against = f"{x / ten:.2f}" if ten else "-"
            print(f"| {ch} | {mix} | {fmt(x)}{extra} | {fmt(p)} | {against} |")

    if any(n.startswith("BM_CascadeMixedFrame/") for n in med):
        print("\nMixed groups in short frames (AVX2, interleaved 16-bit), "
              "(against the same mix at 1024) [before]:")
        print("| channels | mix | 64 | 256 |")
        print("|---|---|---|---|")
        for ch in (2, 8):
            for mix in (0, 1, 2, 3, 4):
                full = pick(med, "BM_CascadeMixed", path=3, ch=ch, mix=mix)
                cells = []
                for n in (64, 256):
                    x = pick(med, "BM_CascadeMixedFrame", path=3, ch=ch, mix=mix, samples=n)
                    b = (pick(before, "BM_CascadeMixedFrame", path=3, ch=ch, mix=mix, samples=n)
                         if before else None)
                    cell = fmt(x)
                    if x is not None and full:
                        cell += f" ({x / full:.2f})"
                    if b:
                        cell += f" [{b:.3f}]"
                    cells.append(cell)
                print(f"| {ch} | {mix} | " + " | ".join(cells) + " |")

    print("\nWhole frames (peq_ppp_frame, AVX2) against the cascade alone:")
    for ch, bits in ((2, 16), (8, 32)):
        f = pick(med, "BM_Frame", ch=ch, bits=bits)
        c = pick(med, "BM_Cascade", path=3, ch=ch, block=0, bits=bits)
        if f and c:
            print(f"- {ch} channels {bits}-bit 1024: {fmt(f)} against {fmt(c)} "
                  f"({(f / c - 1) * 100:+.0f} %)")

    off = [n for n in med if n.startswith("BM_CascadeOffPath/path:3")]
    if off:
        print("\nChannels off the 32-bit sums (plain loop -> AVX2 path):")
        for n in sorted(off, key=lambda s: (args(s)["ch"], int(args(s)["bands"]))):
            a = args(n)
            p = pick(med, "BM_CascadeOffPath", path=0, ch=a["ch"], bands=a["bands"])
            print(f"- {a['ch']} ch, {a['bands']} bands: {fmt(p, 2)} -> {fmt(med[n], 2)}")


if __name__ == "__main__":
    main()
