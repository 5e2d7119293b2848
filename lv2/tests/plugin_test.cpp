// plugin_test.cpp - the built bundle's plugins, loaded through lv2_descriptor
// as a host loads them, against a reference host of the library's entry
// points fed by the settings library (the tool's path from settings to a
// parameter list, independent of the plugin's own).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pcm.h"
#include "peq_readout.h"
#include "peq_ppp_interface.h"
#include "ports.h"
#include "settings.h"
#if PEQ_LV2_HAVE_PRECISION
#include "peq_precise.h"
#endif

// Allocations made while the plugin's run() executes, counted by wrappers of
// the C allocator that the test binary puts in front of libc's for the
// loaded bundle too. Sanitizers bring their own allocator: no wrappers then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEQ_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PEQ_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef PEQ_COUNT_ALLOCATIONS
#define PEQ_COUNT_ALLOCATIONS 1
#endif

namespace {
bool g_in_run = false;
int g_run_allocations = 0;
}  // namespace

#if PEQ_COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void *malloc(size_t n) {
    if (g_in_run) ++g_run_allocations;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    if (g_in_run) ++g_run_allocations;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    if (g_in_run) ++g_run_allocations;
    return __libc_realloc(p, n);
}
void *aligned_alloc(size_t align, size_t n) {
    if (g_in_run) ++g_run_allocations;
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n) {
    if (g_in_run) ++g_run_allocations;
    *out = __libc_memalign(align, n);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

namespace {

using namespace peq_lv2;

constexpr double kRate = 48000.0;

const LV2_Descriptor *descriptor(const char *uri) {
    static void *so = dlopen(PEQ_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) return nullptr;
    auto fn = reinterpret_cast<const LV2_Descriptor *(*)(uint32_t)>(dlsym(so, "lv2_descriptor"));
    if (fn == nullptr) return nullptr;
    for (uint32_t i = 0;; ++i) {
        const LV2_Descriptor *d = fn(i);
        if (d == nullptr) return nullptr;
        if (std::strcmp(d->URI, uri) == 0) return d;
    }
}

// One plugin instance with every control port connected to a value.
class Instance {
public:
    Instance(const Layout &layout) : n_(layout.channels), values_(port_count(n_), 0.0f) {
        d_ = descriptor(layout.uri);
        if (d_ == nullptr) return;
        h_ = d_->instantiate(d_, kRate, "", nullptr);
        if (h_ == nullptr) return;
        for (uint32_t i = 0; i < port_count(n_); ++i) {
            const Port p = port_at(n_, i);
            if (p.kind == Kind::audio_in || p.kind == Kind::audio_out) continue;
            values_[i] = default_of(p);
            d_->connect_port(h_, i, &values_[i]);
        }
        d_->activate(h_);
    }
    ~Instance() {
        if (h_ != nullptr) {
            d_->deactivate(h_);
            d_->cleanup(h_);
        }
    }
    bool ok() const { return h_ != nullptr; }
    float &control(uint32_t index) { return values_[index]; }
    // Runs `samples` frames of planar buffers; in and out may be the same.
    void run(std::vector<float *> in, std::vector<float *> out, uint32_t samples) {
        for (int c = 0; c < n_; ++c) {
            d_->connect_port(h_, static_cast<uint32_t>(c), in[static_cast<size_t>(c)]);
            d_->connect_port(h_, static_cast<uint32_t>(n_ + c), out[static_cast<size_t>(c)]);
        }
        g_in_run = true;
        d_->run(h_, samples);
        g_in_run = false;
    }

private:
    static float default_of(const Port &p) {
        switch (p.kind) {
            case Kind::enable: return 1.0f;
            case Kind::band_freq: return kBandDefaultHz[p.band];
            case Kind::band_q: return kQDefault;
            case Kind::latency: return -1.0f;  // the plugin must write 0
            default: return 0.0f;
        }
    }
    int n_;
    std::vector<float> values_;
    const LV2_Descriptor *d_ = nullptr;
    LV2_Handle h_ = nullptr;
};

// The reference: the tool's settings -> list, the priming rule, frames of
// 1024 interleaved 32-bit samples.
class Reference {
public:
    Reference(const peq_settings::Settings &s, int channels, bool precise = false) : channels_(channels) {
#if PEQ_LV2_HAVE_PRECISION
        peq_precise_query_mem(&config_);
#else
        peq_query_ppp_mem(&config_);
#endif
        block_.resize(static_cast<size_t>(config_.peq_mem_info.mem_info_sub[0].peq_size) / 8 + 1);
        config_.peq_mem_info.mem_info_sub[0].app_base_ptr = block_.data();
        EXPECT_EQ(peq_ppp_init(&config_), PEQ_OK);
#if PEQ_LV2_HAVE_PRECISION
        if (precise) {
            EXPECT_EQ(peq_set_precision(&config_, PEQ_PRECISION_PRECISE), PEQ_OK);
        }
#else
        EXPECT_FALSE(precise);
#endif
        set(s);
    }
    // New settings from the next sample on, applied before audio: a run is
    // primed, then frames of 0 samples until every band in use is in force
    // as designed from the list.
    void set(const peq_settings::Settings &s) {
        EXPECT_TRUE(peq_settings::fill_list(s, channels_, list_).ok());
        PPP_INPUTPARA &in = list_.ppp_inputpara;
        in.samplerate = static_cast<int32_t>(kRate);
        in.bitwidth = 32;
        in.blockmode = PPP_INTERLEAVE;
        in.inputsamples = 0;
        for (int k = 0; k < 200 && (k == 0 || !settled()); ++k) {
            ASSERT_EQ(peq_ppp_frame(&config_, &list_, &info_), PEQ_OK);
        }
        ASSERT_TRUE(settled());
    }
    // Interleaved float in and out.
    std::vector<float> process(const std::vector<float> &x) {
        std::vector<float> y(x.size());
        const size_t frame = 1024 * static_cast<size_t>(channels_);
        std::vector<int32_t> pcm;
        for (size_t at = 0; at < x.size(); at += frame) {
            const size_t m = std::min(frame, x.size() - at);
            pcm.resize(m);
            for (size_t k = 0; k < m; ++k) pcm[k] = float_to_pcm32(x[at + k]);
            PPP_INPUTPARA &in = list_.ppp_inputpara;
            in.iptr = in.optr = pcm.data();
            in.inputsamples = static_cast<int32_t>(m / static_cast<size_t>(channels_));
            EXPECT_EQ(peq_ppp_frame(&config_, &list_, &info_), PEQ_OK);
            for (size_t k = 0; k < m; ++k) y[at + k] = pcm32_to_float(pcm[k]);
        }
        return y;
    }

private:
    bool settled() const {
        if (peq_inspect_run_pending(&config_)) return false;
        if (list_.premode != 0) return true;
        for (int g = 0; g < NPCMCHANS; ++g) {
            for (int b = 0; b < list_.bandspergroup[g]; ++b) {
                FILTER_PARA para;
                PEQ_COEF_RECORD in_force, designed;
                peq_inspect_band_in_force(&config_, g, b, &para, &in_force);
                peq_inspect_design_band(list_.ppp_inputpara.samplerate, &list_.group_band[g][b], &designed);
                if (std::memcmp(&in_force, &designed, sizeof designed) != 0) return false;
            }
        }
        return true;
    }
    int channels_;
    PEQ_PPP_Config config_{};
    std::vector<uint64_t> block_;
    PEQ_PL list_{};
    PEQ_INFO info_{};
};

// Deterministic test signal: noise and a sweep, some samples beyond full
// scale, interleaved.
std::vector<float> signal(int channels, size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i) / kRate;
            x[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * (40.0 + 4000.0 * t) * t * (c + 1))) + u(rng);
        }
    }
    for (size_t i = 100; i < x.size(); i += 997) x[i] = (i / 997) % 2 ? 1.75f : -3.0f;
    return x;
}

// Runs the plugin over interleaved x in blocks of the given sizes (cycled),
// planar buffers, in place or not. Returns interleaved output.
std::vector<float> through_plugin(Instance &inst, int channels, const std::vector<float> &x,
                                  const std::vector<uint32_t> &blocks, bool in_place,
                                  size_t change_at = 0, const std::function<void(Instance &)> &change = {}) {
    const size_t frames = x.size() / static_cast<size_t>(channels);
    std::vector<std::vector<float>> in(static_cast<size_t>(channels)), out(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        in[static_cast<size_t>(c)].resize(frames + 1);
        out[static_cast<size_t>(c)].resize(frames + 1);
        for (size_t i = 0; i < frames; ++i) {
            in[static_cast<size_t>(c)][i] = x[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        }
    }
    size_t at = 0, k = 0;
    bool changed = change_at == 0;
    while (at < frames) {
        size_t m = std::min<size_t>(blocks[k++ % blocks.size()], frames - at);
        if (!changed && at + m > change_at) m = change_at - at;
        if (!changed && at == change_at) {
            change(inst);
            changed = true;
        }
        std::vector<float *> ip, op;
        for (int c = 0; c < channels; ++c) {
            ip.push_back(in[static_cast<size_t>(c)].data() + at);
            op.push_back((in_place ? in : out)[static_cast<size_t>(c)].data() + at);
        }
        inst.run(ip, op, static_cast<uint32_t>(m));
        at += m;
    }
    std::vector<float> y(x.size());
    for (int c = 0; c < channels; ++c) {
        for (size_t i = 0; i < frames; ++i) {
            y[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                (in_place ? in : out)[static_cast<size_t>(c)][i];
        }
    }
    return y;
}

size_t first_difference(const std::vector<float> &a, const std::vector<float> &b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    }
    return a.size();
}

// Control settings as the plugin's ports and as the tool's settings.
struct Case {
    const char *name;
    void (*ports)(Instance &, int channels);
    peq_settings::Settings (*settings)();
};

void rock_ports(Instance &i, int n) { i.control(scene_index(n)) = 16.0f; }
peq_settings::Settings rock_settings() {
    peq_settings::Settings s;
    s.scene = 16;
    return s;
}

// Group 0: a peak and a low shelf (bands 0 and 3 of the ports); group 1: a
// high shelf; the last channel on group 1, channel 0 not equalised; -2.5 dB.
void manual_ports(Instance &i, int n) {
    i.control(band_index(n, 0, 0)) = kBandPeak;
    i.control(band_index(n, 0, 0) + 1) = 1000.0f;
    i.control(band_index(n, 0, 0) + 2) = -3.0f;
    i.control(band_index(n, 0, 0) + 3) = 1.4f;
    i.control(band_index(n, 0, 3)) = kBandLowShelf;
    i.control(band_index(n, 0, 3) + 1) = 100.0f;
    i.control(band_index(n, 0, 3) + 2) = 4.0f;
    i.control(band_index(n, 1, 5)) = kBandHighShelf;
    i.control(band_index(n, 1, 5) + 1) = 8000.0f;
    i.control(band_index(n, 1, 5) + 2) = -6.0f;
    i.control(group_index(n, n - 1)) = 1.0f;
    if (n > 1) i.control(enable_index(n, 0)) = 0.0f;
    i.control(attenuation_index(n)) = -2.5f;
}
peq_settings::Settings manual_settings_for(int n) {
    peq_settings::Settings s;
    EXPECT_TRUE(peq_settings::add_band_text(s, 0, "peak:1000:-3:1.4").ok());
    EXPECT_TRUE(peq_settings::add_band_text(s, 0, "lowshelf:100:4").ok());
    EXPECT_TRUE(peq_settings::add_band_text(s, 1, "highshelf:8000:-6").ok());
    s.route.assign(static_cast<size_t>(n), 0);
    s.route.back() = 1;
    if (n > 1) {
        for (int c = 1; c < n; ++c) s.enabled.push_back(c);
    }
    EXPECT_TRUE(peq_settings::set_attenuation_db(s, -2.5).ok());
    return s;
}

TEST(Plugin, EveryLayoutMatchesTheReferenceForAnyBlockSizesInPlaceOrNot) {
    g_run_allocations = 0;
    const std::vector<std::vector<uint32_t>> block_sets = {
        {1}, {7}, {512}, {513}, {8192}, {0, 3, 1, 0, 2, 700, 8192, 511, 64, 5}};
    for (const Layout &layout : kLayouts) {
        const int n = layout.channels;
        const std::vector<float> x = signal(n, 20000, 7u + static_cast<uint32_t>(n));
        for (int manual = 0; manual < 2; ++manual) {
            Reference ref(manual ? manual_settings_for(n) : rock_settings(), n);
            const std::vector<float> want = ref.process(x);
            for (const auto &blocks : block_sets) {
                for (bool in_place : {false, true}) {
                    SCOPED_TRACE(std::string(layout.name) + (manual ? " manual" : " rock") + " block " +
                                 std::to_string(blocks[0]) + (blocks.size() > 1 ? ",..." : "") +
                                 (in_place ? " in place" : ""));
                    Instance inst(layout);
                    ASSERT_TRUE(inst.ok());
                    if (manual) manual_ports(inst, n); else rock_ports(inst, n);
                    const std::vector<float> got = through_plugin(inst, n, x, blocks, in_place);
                    EXPECT_EQ(first_difference(got, want), got.size());
                    EXPECT_EQ(inst.control(latency_index(n)), 0.0f);
                }
            }
        }
    }
    EXPECT_EQ(g_run_allocations, 0) << "run() allocated";
}

TEST(Plugin, DefaultsAreFlatAndTheExchangeSaturatesAndZeroesNonFinite) {
    Instance inst(kLayouts[0]);
    ASSERT_TRUE(inst.ok());
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.25f, -0.5f, 2.0f, -2.0f, std::nanf(""), inf, -inf, 0x1p-24f, -1.0f, 0.0f};
    const std::vector<float> y = through_plugin(inst, 1, x, {3}, false);
    const std::vector<float> want = {0.25f, -0.5f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0x1p-24f, -1.0f, 0.0f};
    // 0 dB and no band: the library passes 32-bit PCM unchanged, so only the
    // exchange shows; 2^31 - 1 comes back as the nearest float, 1.0.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], want[i]) << "sample " << i;
}

// A change of settings mid-stream is in force for the very next sample: the
// output from there on equals a reference that applied the same change at
// the same sample before processing it.
TEST(Plugin, AChangeAppliesInFullAtTheNextBlock) {
    const int n = 2;
    const Layout &stereo = kLayouts[1];
    const std::vector<float> x = signal(n, 12000, 3u);
    const size_t at = 5003;  // frames
    g_run_allocations = 0;
    struct Change {
        const char *name;
        void (*first)(Instance &, int);
        peq_settings::Settings (*first_settings)(int);
        void (*second)(Instance &, int);
        peq_settings::Settings (*second_settings)(int);
    };
    const Change changes[] = {
        {"scene to scene", [](Instance &i, int c) { rock_ports(i, c); },
         [](int) { return rock_settings(); },
         [](Instance &i, int c) { i.control(scene_index(c)) = 9.0f; },
         [](int) {
             peq_settings::Settings s;
             s.scene = 9;
             return s;
         }},
        {"scene to manual", [](Instance &i, int c) { rock_ports(i, c); },
         [](int) { return rock_settings(); },
         [](Instance &i, int c) {
             i.control(scene_index(c)) = 0.0f;
             manual_ports(i, c);
         },
         manual_settings_for},
        // Same layout, three bands retuned: no run starts; every band must
        // still be in force before the next sample.
        {"bands retuned", manual_ports, manual_settings_for,
         [](Instance &i, int c) {
             i.control(band_index(c, 0, 0) + 1) = 1500.0f;
             i.control(band_index(c, 0, 3) + 2) = -4.0f;
             i.control(band_index(c, 1, 5) + 1) = 6000.0f;
         },
         [](int c) {
             peq_settings::Settings s;
             EXPECT_TRUE(peq_settings::add_band_text(s, 0, "peak:1500:-3:1.4").ok());
             EXPECT_TRUE(peq_settings::add_band_text(s, 0, "lowshelf:100:-4").ok());
             EXPECT_TRUE(peq_settings::add_band_text(s, 1, "highshelf:6000:-6").ok());
             s.route.assign(static_cast<size_t>(c), 0);
             s.route.back() = 1;
             for (int k = 1; k < c; ++k) s.enabled.push_back(k);
             EXPECT_TRUE(peq_settings::set_attenuation_db(s, -2.5).ok());
             return s;
         }},
    };
    for (const Change &ch : changes) {
        SCOPED_TRACE(ch.name);
        Reference ref(ch.first_settings(n), n);
        const std::vector<float> head(x.begin(), x.begin() + static_cast<long>(at * n));
        const std::vector<float> tail(x.begin() + static_cast<long>(at * n), x.end());
        std::vector<float> want = ref.process(head);
        ref.set(ch.second_settings(n));
        const std::vector<float> rest = ref.process(tail);
        want.insert(want.end(), rest.begin(), rest.end());

        Instance inst(stereo);
        ASSERT_TRUE(inst.ok());
        ch.first(inst, n);
        const auto second = ch.second;
        const std::vector<float> got =
            through_plugin(inst, n, x, {256}, false, at, [&](Instance &i) { second(i, n); });
        EXPECT_EQ(first_difference(got, want), got.size());
    }
    EXPECT_EQ(g_run_allocations, 0) << "run() allocated while applying a change";
}

#if PEQ_LV2_HAVE_PRECISION
// The precision control selects the extension's precise arithmetic, from the
// start and when switched mid-stream (delay lines kept).
TEST(Plugin, PrecisionSelectsThePreciseArithmetic) {
    const int n = 2;
    const std::vector<float> x = signal(n, 6000, 11u);
    Reference ref(manual_settings_for(n), n, true);
    const std::vector<float> want = ref.process(x);
    Instance inst(kLayouts[1]);
    ASSERT_TRUE(inst.ok());
    manual_ports(inst, n);
    inst.control(precision_index(n)) = 1.0f;
    const std::vector<float> got = through_plugin(inst, n, x, {300}, false);
    EXPECT_EQ(first_difference(got, want), got.size());

    Instance exact(kLayouts[1]);
    ASSERT_TRUE(exact.ok());
    manual_ports(exact, n);
    const std::vector<float> plain = through_plugin(exact, n, x, {300}, false);
    EXPECT_NE(first_difference(plain, want), plain.size()) << "the two modes gave the same output";
}
#endif

TEST(Plugin, RefusesAnUnknownUriAndANonsenseRate) {
    const LV2_Descriptor *d = descriptor(kLayouts[1].uri);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->instantiate(d, 0.0, "", nullptr), nullptr);
    EXPECT_EQ(d->instantiate(d, std::nan(""), "", nullptr), nullptr);
    LV2_Descriptor other = *d;
    other.URI = "urn:peq:lv2:nine";
    EXPECT_EQ(d->instantiate(&other, kRate, "", nullptr), nullptr);
}

}  // namespace
