// attenuate.cpp - the attenuation stage (scaling and overflow: attenuate.h).
#include "attenuate.h"

#include "fixed_ops.h"

namespace peq {

namespace {

#if defined(PEQ_HAVE_X86_PATHS)
// The vector bodies load whole vectors before storing them: right when out
// is in, or when the two do not meet; a partial overlap runs sample by
// sample, in order.
bool same_or_apart(const void *in, const void *out, size_t bytes) {
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    return a == b || a + bytes <= b || b + bytes <= a;
}
#endif

// The frame's sample buffers, viewed at the frame's width.
template <typename T>
T *frame_samples(void *p) {
    return static_cast<T *>(p);
}

}  // namespace

int16_t attenuate16_plain(int16_t x, int16_t gain_q11) {
    return static_cast<int16_t>(sat_bits((int32_t{gain_q11} * x) >> ATTNSHIFT, 16));
}

int32_t attenuate32_plain(int32_t x, int16_t gain_q11) {
    return sat_bits(mul32x16_mid(x, gain_q11), 27) * 32;
}

void attenuate16(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11,
                 CascadePath path) {
    ptrdiff_t p = 0;
#if defined(PEQ_HAVE_X86_PATHS)
    if (n > 0 && cascade_path_available(path) &&
        same_or_apart(in, out, static_cast<size_t>(n) * sizeof(int16_t))) {
        if (path == CascadePath::avx2) {
            p = attenuate16_avx2(in, out, n, gain_q11);
        } else if (path == CascadePath::sse41) {
            p = attenuate16_sse41(in, out, n, gain_q11);
        }
    }
#else
    (void)path;
#endif
    for (; p < n; ++p) out[p] = attenuate16_plain(in[p], gain_q11);
}

void attenuate32(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11,
                 CascadePath path) {
    ptrdiff_t p = 0;
#if defined(PEQ_HAVE_X86_PATHS)
    if (n > 0 && cascade_path_available(path) &&
        same_or_apart(in, out, static_cast<size_t>(n) * sizeof(int32_t))) {
        if (path == CascadePath::avx2) {
            p = attenuate32_avx2(in, out, n, gain_q11);
        } else if (path == CascadePath::sse41) {
            p = attenuate32_sse41(in, out, n, gain_q11);
        }
    }
#else
    (void)path;
#endif
    for (; p < n; ++p) out[p] = attenuate32_plain(in[p], gain_q11);
}

void attenuate_frame(Global_structure *global_ptr, CascadePath path) {
    const PEQ_I32 q = global_ptr->attenuation / 5;  // 0.5 dB steps, toward zero
    const int16_t gain_q11 = global_ptr->dc2dbtable[40 + q];
    const int64_t total = int64_t{global_ptr->blknum} * global_ptr->channelnumber;
    if (total <= 0) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(total);
    if (global_ptr->bitwidth == INPUTBITS) {
        attenuate16(frame_samples<const PEQ_I16>(global_ptr->inputptr),
                    frame_samples<PEQ_I16>(global_ptr->outputptr), n, gain_q11, path);
    } else {
        attenuate32(frame_samples<const PEQ_I32>(global_ptr->inputptr),
                    frame_samples<PEQ_I32>(global_ptr->outputptr), n, gain_q11, path);
    }
}

}  // namespace peq

void peq_attenuate(Global_structure *global_ptr) {
    peq::attenuate_frame(global_ptr, peq::cascade_path_best());
}
