#!/usr/bin/env python3
"""An in-order cycle model of the ARM1176JZF-S for a dynamic instruction trace.

llvm-mca has no model of this core, so this one is built from the cycle
tables of its technical reference manual (ARM DDI 0301, chapter "Cycle
Timings and Interlock Behavior"). It is an ESTIMATE, not a measurement.

What it does: it walks the instructions in the order qemu executed them (the
trace scripts/cycle_table.py takes between the probe's markers, ARM state
only) and issues them one at a time on a single-issue pipeline with a
register scoreboard:

- each instruction takes its issue cycles and may start only once every
  source register is ready for the stage that reads it: a Normal register
  when the producer's result latency has passed; an Early register (the
  shifter's operand, multiplicands, a load's base and offset) one cycle
  later; a Late register (a store's data, the accumulator of MLA, SMLAL,
  SMMLA) one cycle sooner;
- issue cycles / result latency, from the manual's tables:
    ALU 1/1; with an immediate-shifted operand 1/1 (operand Early);
    shifted by a register 2/2 (shift distance Early, first operand Late);
    MUL, MLA 2/4; SMULL, UMULL, SMLAL, UMLAL 3/4 (low word), 5 (high word);
    SMULxy, SMLAxy, SMULWy, SMLAWy, SMUAD-class 1/3; SMLALxy 2/3, 4;
    SMMUL, SMMLA, SMMLS 2/4; a multiply result used as the next
    multiply-accumulate's accumulator one cycle sooner;
    LDR (any width) 1/3, LDRD 1/3 for both words;
    LDM, POP: ceil(n/2) cycles (the 64-bit load path), register k of the
    list ready 3 + k/2 cycles after issue; STR, STRD 1; STM, PUSH ceil(n/2);
    base write-back 1;
- branches, with the core's predictors: a direct branch known to the
  dynamic predictor (taken before, 2-bit counter) costs 0 cycles (folded)
  when predicted right, 1 for BL; unknown to it, the static predictor
  takes backward branches and not forward ones: 4 cycles correct taken,
  1 correct not-taken; any misprediction 6 (the manual gives 5 to 7, by the
  distance from the flag-setting instruction); a return (BX LR, POP or LDM
  with PC) 4 with a return-stack hit (a BL pushed it), 5 with the stack
  empty, plus its load cycles.

Assumptions (what the model leaves out): every access hits the caches and
the TCM-like 0-wait path (no misses, no write-buffer stalls); LDRD, LDM and
STM addresses are 64-bit aligned; an instruction whose condition fails
counts as if it passed (the same issue cycles; its result is taken as
ready at its latency, not 1); flag-setting multiplies and the interlocks on
flags are not modelled; SSAT, USAT, QADD, QSUB, QDADD, QDSUB take 1/2 (the
saturating ALU's result a cycle late, as the manual lists for its Q
instructions) with the source Early; sign/zero extensions 1/1 with the
source Early.

usage, standing alone (builds the ARMv6 probe, no CMSIS-DSP needed):
  arm1176_model.py [--n N] [--work DIR] [--arch armv6|armv5te]
prints, for the plain and the DSP kernels and the frame's cascade, the
qemu instruction count and the model's cycles per sample and band.
  arm1176_model.py --check
holds the model to the manual's interlock examples (CHECKS).
"""
import os
import re
import sys

REGS = {f"r{i}": i for i in range(16)}
REGS.update({"sb": 9, "sl": 10, "fp": 11, "ip": 12, "sp": 13, "lr": 14, "pc": 15})
CONDS = ("eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs", "vc", "hi", "ls",
         "ge", "lt", "gt", "le", "al")
SHIFTS = ("lsl", "lsr", "asr", "ror", "rrx")

ALU3 = ("add", "adc", "sub", "sbc", "rsb", "rsc", "and", "orr", "eor", "bic")
ALU2 = ("mov", "mvn")
CMP = ("cmp", "cmn", "tst", "teq")
MULT = {  # name: (issue cycles, latency of the first destination, of the second)
    "mul": (2, 4, None), "mla": (2, 4, None), "mls": (2, 4, None),
    "smull": (3, 4, 5), "umull": (3, 4, 5), "smlal": (3, 4, 5), "umlal": (3, 4, 5),
    "umaal": (3, 4, 5),
    "smmul": (2, 4, None), "smmulr": (2, 4, None), "smmla": (2, 4, None),
    "smmlar": (2, 4, None), "smmls": (2, 4, None), "smmlsr": (2, 4, None),
}
for _x in ("bb", "bt", "tb", "tt"):
    MULT["smul" + _x] = (1, 3, None)
    MULT["smla" + _x] = (1, 3, None)
    MULT["smlal" + _x] = (2, 3, 4)
for _y in ("b", "t"):
    MULT["smulw" + _y] = (1, 3, None)
    MULT["smlaw" + _y] = (1, 3, None)
for _d in ("smuad", "smuadx", "smusd", "smusdx", "smlad", "smladx", "smlsd", "smlsdx"):
    MULT[_d] = (1, 3, None)
for _d in ("smlald", "smlaldx", "smlsld", "smlsldx"):
    MULT[_d] = (2, 3, 4)
# Accumulators read late (the manual's Late Reg column).
LATE_ACC = {"mla", "mls", "smlal", "umlal", "umaal", "smmla", "smmlar", "smmls", "smmlsr",
            "smlalbb", "smlalbt", "smlaltb", "smlaltt", "smlald", "smlaldx", "smlsld", "smlsldx"}
SAT = ("ssat", "usat", "ssat16", "usat16", "qadd", "qsub", "qdadd", "qdsub")
EXTEND = ("sxth", "sxtb", "uxth", "uxtb", "sxtah", "sxtab", "uxtah", "uxtab", "clz",
          "rev", "rev16", "revsh")
LOADS = ("ldrsh", "ldrsb", "ldrh", "ldrb", "ldrd", "ldr")
STORES = ("strh", "strb", "strd", "str")
BASES = sorted(set(ALU3 + ALU2 + CMP + tuple(MULT) + SAT + EXTEND + LOADS + STORES +
                   ("lsl", "lsr", "asr", "ror", "rrx", "push", "pop", "ldm", "ldmia", "ldmib",
                    "ldmda", "ldmdb", "stm", "stmia", "stmib", "stmda", "stmdb", "nop")),
               key=len, reverse=True)


def split_mnemonic(m):
    """(base, sets flags) of an ARM-state mnemonic: 'addseq' -> ('add', True)."""
    for base in BASES:
        if m.startswith(base):
            rest = m[len(base):]
            if rest.endswith(CONDS):
                rest = rest[:-2]
            if rest in ("", "s"):
                return base, rest == "s"
    return m, False


def regs_in(text):
    return [REGS[t] for t in re.findall(r"\b(r1[0-5]|r[0-9]|sb|sl|fp|ip|sp|lr|pc)\b", text)]


def reg_list(text):
    """The registers of {r4, r5-r7, lr}, in order."""
    out = []
    for part in text.strip("{} ").split(","):
        part = part.strip()
        if "-" in part:
            a, b = (REGS[x.strip()] for x in part.split("-"))
            out.extend(range(a, b + 1))
        elif part:
            out.append(REGS[part])
    return out


def split_ops(ops):
    """Top-level operands: commas outside [] and {}."""
    out, depth, cur = [], 0, ""
    for ch in ops:
        if ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


class Op:
    """One decoded instruction: issue cycles, sources by stage, destinations."""
    __slots__ = ("cycles", "normal", "early", "late", "acc", "dests", "kind", "mnem")

    def __init__(self, mnem):
        self.mnem = mnem
        self.cycles = 1
        self.normal, self.early, self.late = [], [], []
        self.acc = []  # a multiply-accumulate's accumulator, read as Normal
        self.dests = []  # (register, latency)
        self.kind = "alu"  # alu | mul | branch | call | return | other


def shifter_operand(op, operands):
    """Sources of an operand-2 list (['r3'], ['r3', 'lsl #2'], ['r3', 'lsl r4'])."""
    if not operands or operands[0].startswith("#"):
        return False
    rm = regs_in(operands[0])
    if len(operands) == 1:
        op.normal += rm
        return False
    shift = operands[1].split()
    if len(shift) == 2 and shift[1] in REGS:
        op.normal += rm
        op.early.append(REGS[shift[1]])
        return True
    op.early += rm
    return False


def decode(mnem, ops):
    base, _ = split_mnemonic(mnem)
    op = Op(base)
    args = split_ops(ops)
    # Branches.
    cond_b = mnem[1:] in CONDS or mnem == "b"
    if cond_b or mnem.startswith(("bl", "bx", "blx")) and \
            (mnem in ("bl", "bx", "blx") or mnem[len("blx" if mnem.startswith("blx") else 2):] in CONDS):
        if cond_b:
            op.kind = "branch"
        elif mnem.startswith("bx") and ops.strip() == "lr":
            op.kind = "return"
            op.normal.append(14)
        elif mnem.startswith("bx"):
            op.kind = "indirect"
            op.normal += regs_in(ops)
        else:
            op.kind = "call"
            op.early += regs_in(ops)  # BLX reg
            op.dests.append((14, 1))
        return op
    if base in ALU3:
        op.dests.append((REGS[args[0]], 1))
        op.normal += regs_in(args[1])
        if shifter_operand(op, args[2:]):
            op.cycles = 2
            op.late += op.normal[:1]
            op.normal = op.normal[1:]
            op.dests = [(REGS[args[0]], 2)]
    elif base in ALU2:
        op.dests.append((REGS[args[0]], 1))
        if shifter_operand(op, args[1:]):
            op.cycles = 2
            op.dests = [(REGS[args[0]], 2)]
        if REGS.get(args[0]) == 15:
            op.kind = "return"
    elif base in CMP:
        op.normal += regs_in(args[0])
        if shifter_operand(op, args[1:]):
            op.cycles = 2
    elif base in ("lsl", "lsr", "asr", "ror", "rrx"):
        op.dests.append((REGS[args[0]], 1))
        if len(args) == 3 and args[2] in REGS:
            op.cycles = 2
            op.dests = [(REGS[args[0]], 2)]
            op.normal += regs_in(args[1])
            op.early += regs_in(args[2])
        else:
            op.early += regs_in(args[1])
    elif base in MULT:
        cycles, lat1, lat2 = MULT[base]
        op.kind = "mul"
        op.cycles = cycles
        if lat2 is None:  # Rd, Rm, Rs[, Ra]
            op.dests.append((REGS[args[0]], lat1))
            op.early += regs_in(args[1]) + regs_in(args[2])
            if len(args) > 3:
                (op.late if base in LATE_ACC else op.acc).extend(regs_in(args[3]))
        else:  # RdLo, RdHi, Rm, Rs
            lo, hi = REGS[args[0]], REGS[args[1]]
            op.dests += [(lo, lat1), (hi, lat2)]
            op.early += regs_in(args[2]) + regs_in(args[3])
            if "mla" in base or "mls" in base or base == "umaal":
                op.late += [lo, hi]
    elif base in SAT:
        op.dests.append((REGS[args[0]], 2))
        op.early += [r for a in args[1:] for r in regs_in(a)]
    elif base in EXTEND:
        op.dests.append((REGS[args[0]], 1))
        op.early += [r for a in args[1:] for r in regs_in(a)]
    elif base in LOADS or base in STORES:
        rt = REGS[args[0]]
        pair = base in ("ldrd", "strd")
        addr = ",".join(args[2 if pair and len(args) > 2 and not args[1].startswith("[") else 1:])
        inside = re.search(r"\[([^\]]*)\]", addr)
        body = inside.group(1) if inside else ""
        base_reg = regs_in(body.split(",")[0]) if body else []
        op.early += base_reg + regs_in(",".join(body.split(",")[1:]))
        post = addr[inside.end():] if inside else ""
        op.early += regs_in(post)
        if base_reg and (addr.rstrip().endswith("!") or post.strip()):
            op.dests.append((base_reg[0], 1))  # write-back
        targets = [rt, rt + 1] if pair else [rt]
        if base in LOADS:
            op.dests += [(r, 3) for r in targets]
            if rt == 15:
                op.kind = "return"
        else:
            op.late += targets
    elif base in ("push", "pop") or base.startswith(("ldm", "stm")):
        if base in ("push", "pop"):
            regs = reg_list(ops)
            rn = 13
            wb = True
        else:
            rn = REGS[args[0].rstrip("!")]
            wb = args[0].endswith("!")
            regs = reg_list(args[1])
        op.cycles = max(1, (len(regs) + 1) // 2)
        op.early.append(rn)
        if wb:
            op.dests.append((rn, 1))
        if base == "pop" or base.startswith("ldm"):
            op.dests += [(r, 3 + k // 2) for k, r in enumerate(regs)]
            if 15 in regs:
                op.kind = "return"
        else:
            op.late += regs
    elif base == "nop":
        pass
    else:
        op.kind = "other"  # unknown: one cycle, no dependencies
    return op


class Model:
    def __init__(self):
        self.t = 0  # next issue cycle
        self.ready = [-100] * 16  # ready long before the first instruction
        self.acc_ready = [-100] * 16  # ready as a multiply-accumulate's accumulator
        self.btac = {}  # branch address -> 2-bit counter
        self.returns = []  # the return stack
        self.counts = {"instructions": 0, "stall cycles": 0, "branch cycles": 0}

    def issue(self, op, pc, next_pc):
        start = self.t
        for r in op.normal:
            start = max(start, self.ready[r])
        for r in op.early:
            start = max(start, self.ready[r] + 1)
        for r in op.late:
            start = max(start, self.ready[r] - 1)
        for r in op.acc:  # a multiply's result reaches it one cycle sooner
            start = max(start, self.acc_ready[r])
        self.counts["stall cycles"] += start - self.t
        cycles = op.cycles
        if op.kind in ("branch", "call", "return", "indirect"):
            extra = self.branch(op, pc, next_pc)
            self.counts["branch cycles"] += extra
            cycles = (cycles if op.kind == "return" and op.mnem != "bx" else 0) + extra
        for r, lat in op.dests:
            self.ready[r] = start + lat
            self.acc_ready[r] = start + lat - (1 if op.kind == "mul" else 0)
        self.t = start + cycles
        self.counts["instructions"] += 1

    def branch(self, op, pc, next_pc):
        if op.kind == "call":
            self.returns = (self.returns + [pc + 4])[-3:]
            if op.early:  # BLX register: not predicted
                return 6
            seen = pc in self.btac
            self.btac[pc] = 3
            return 1 if seen else 4
        if op.kind == "return":
            if not self.returns:
                return 5
            hit = self.returns.pop() == next_pc
            return 4 if hit else 7
        if op.kind == "indirect":
            return 6
        taken = next_pc != pc + 4
        counter = self.btac.get(pc)
        if counter is None:  # static: backward taken, forward not
            predicted = next_pc < pc if taken else False
            cost = (4 if taken else 1) if predicted == taken else 6
        else:
            predicted = counter >= 2
            cost = (0 if taken else 1) if predicted == taken else 6
        if taken:
            self.btac[pc] = min(3, (counter if counter is not None else 1) + 1)
        elif counter is not None:
            self.btac[pc] = max(0, counter - 1)
        return cost


def disassembly(exe, objdump="arm-linux-gnueabi-objdump"):
    """{address: (mnemonic, operands)} of an ARM-state executable."""
    import subprocess
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", exe], check=True,
                          capture_output=True, text=True).stdout
    out = {}
    for line in text.splitlines():
        m = re.match(r"^\s+([0-9a-f]+):\s+([a-z][\w.]*)\s*(.*)$", line)
        if m:
            ops = m.group(3).split(";")[0].split("@")[0]
            ops = re.sub(r"\s*<[^>]*>", "", ops).strip()
            out[int(m.group(1), 16)] = (m.group(2), ops)
    return out


def cycles(window, code):
    """Cycles the model gives the trace window (addresses in execution order)."""
    model = Model()
    decoded = {}
    for i, pc in enumerate(window):
        if pc not in decoded:
            mnem, ops = code.get(pc, ("nop", ""))
            decoded[pc] = decode(mnem, ops)
        model.issue(decoded[pc], pc, window[i + 1] if i + 1 < len(window) else pc + 4)
    return model.t, model.counts


# The manual's register-interlock examples and a few sequences whose cost its
# tables fix: (instructions, cycles from the first issue to the end).
CHECKS = [
    (["ldr r1, [r2]", "add r6, r5, r4"], 2),
    (["add r1, r2, r3", "add r9, r6, r1"], 2),
    (["ldr r1, [r2]", "add r6, r5, r1"], 4),
    (["add r1, r5, r6", "ldr r2, [r1]"], 3),
    (["ldr r1, [r2]", "ldr r5, [r1]"], 5),
    (["add r1, r2, r3", "add r4, r5, r1, lsl #1"], 3),
    (["add r1, r2, r3", "add r4, r1, r9, lsl #1"], 2),
    (["add r4, r2, r4, lsl r1"], 2),
    (["smulwb r0, r1, r2", "add r3, r0, r4"], 4),
    (["smull r0, r1, r2, r3", "add r4, r1, r5"], 6),
    (["smmul r0, r1, r2", "smmla r3, r4, r5, r0"], 5),
    (["push {r4, r5, r6, lr}"], 2),
    (["ssat r1, #29, r0", "lsl r2, r1, #3"], 4),
]


def self_check():
    """The model against CHECKS, and a counted loop's branch costs."""
    failed = 0
    for seq, want in CHECKS:
        code = {4 * i: tuple((ins + " ").split(" ", 1)) for i, ins in enumerate(seq)}
        code = {pc: (m, o.strip()) for pc, (m, o) in code.items()}
        got, _ = cycles([4 * i for i in range(len(seq))], code)
        if got != want:
            print(f"arm1176_model: {'; '.join(seq)}: {got} cycles, the tables give {want}")
            failed += 1
    # 100 turns of "subs; bne": the first taken branch statically predicted
    # (4), the next 98 folded (0), the exit mispredicted (6).
    code = {0: ("subs", "r0, r0, #1"), 4: ("bne", "0")}
    got, _ = cycles([0, 4] * 100, code)
    if got != 100 + 4 + 6:
        print(f"arm1176_model: a 100-turn loop: {got} cycles, the tables give 110")
        failed += 1
    print(f"arm1176_model: {len(CHECKS) + 1 - failed} of {len(CHECKS) + 1} checks agree")
    return failed == 0


def main():
    if "--check" in sys.argv:
        sys.exit(0 if self_check() else 1)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import cycle_table  # the probe's build and trace
    args = sys.argv[1:]
    n = int(args[args.index("--n") + 1]) if "--n" in args else 256
    work = os.path.abspath(args[args.index("--work") + 1]) if "--work" in args else \
        os.path.join(cycle_table.TOP, "build", "cycles")
    os.makedirs(work, exist_ok=True)
    arch = args[args.index("--arch") + 1] if "--arch" in args else "armv6"
    target = next(t for t in cycle_table.TARGETS if f"-march={arch}" in t[2])
    exe = cycle_table.build(target, None, work)
    code = disassembly(exe, target[4])
    print(f"| kernel | width | instructions per sample and band (qemu count, N = {n}) "
          "| est. cycles per sample and band (ARM1176 model) |")
    print("|---|---:|---:|---:|")
    for kernel, width, channels in cycle_table.KERNELS:
        if kernel.startswith("cmsis") or kernel == "cascade_neon":
            continue
        window = cycle_table.trace(target, exe, kernel, width, n, channels, work)
        if window is None:
            continue
        units = n * (10 * channels if kernel.startswith("cascade") else 1)
        total, _ = cycles(window, code)
        what = f"{kernel} ({channels} ch)" if kernel.startswith("cascade") else kernel
        print(f"| {what} | {width} | {len(window) / units:.1f} | {total / units:.1f} |")


if __name__ == "__main__":
    main()
