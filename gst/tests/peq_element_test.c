/* peq_element_test.c - the `peq` element under GstHarness.
 *
 * The reference for every pushed buffer is the library itself, driven
 * directly through its entry points with a parameter list written out by
 * hand in the library's units (0.1 Hz, 0.1 dB, Q in tenths, packed groups):
 * the element must produce the same bits, the same recalculating frames and
 * the same volume-register offsets. Signals are fixed-seed noise.
 */
#include <gst/audio/audio.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <glib/gstdio.h>
#include <string.h>
#include <unistd.h>

#include "peq_readout.h"
#include "peq_ppp_interface.h"
#include "peq_precise.h"

/* ---- the library run directly -------------------------------------------- */

typedef struct {
    PEQ_PPP_Config config;
    void *block;
    PEQ_PL list;
    PEQ_INFO info;
} Ref;

static void ref_init(Ref *r) {
    memset(r, 0, sizeof *r);
    fail_unless_equals_int(peq_precise_query_mem(&r->config), PEQ_OK);
    r->block = g_aligned_alloc0(1, (gsize)r->config.peq_mem_info.mem_info_sub[0].peq_size, 16);
    r->config.peq_mem_info.mem_info_sub[0].app_base_ptr = r->block;
    fail_unless_equals_int(peq_ppp_init(&r->config), PEQ_OK);
}

static void ref_free(Ref *r) { g_aligned_free(r->block); }

/* One frame in place on a contiguous block; TRUE when it passed unfiltered
 * (the volume registers of an enabled channel came back lowered). */
static gboolean ref_frame(Ref *r, void *data, int samples, int bits, gboolean block_layout,
                          int rate) {
    PPP_INPUTPARA *in = &r->list.ppp_inputpara;
    gboolean lowered = FALSE;
    in->iptr = samples ? data : NULL;
    in->optr = samples ? data : NULL;
    in->inputsamples = samples;
    in->outputsamples = samples;
    in->bitwidth = bits;
    in->blockmode = block_layout ? PPP_BLOCK : PPP_INTERLEAVE;
    in->decodertype = DecoderTypePCM;
    in->samplerate = rate;
    memset(in->VOR, 0, sizeof in->VOR);
    fail_unless_equals_int(peq_ppp_frame(&r->config, &r->list, &r->info), PEQ_OK);
    for (int c = 0; c < r->list.channelnumber; ++c) {
        if (((r->list.peqenablemask >> c) & 1) && r->info.ppp_info.VOR[c] != 0) lowered = TRUE;
    }
    return lowered;
}

/* The hosts' priming rule, written out on its own: frames of 0 samples with
 * the next frame's fields until no coefficient run is pending. The element
 * primes after new caps and new settings only; a 0-sample frame with an
 * unchanged list changes nothing, so priming before every frame here is the
 * same reference. */
static void ref_prime(Ref *r, int bits, gboolean block_layout, int rate) {
    gint32 none[1] = {0};
    int sent = 0;
    do {
        ref_frame(r, none, 0, bits, block_layout, rate); /* designing: registers lowered, no samples */
    } while (++sent < 100 && peq_inspect_run_pending(&r->config));
    fail_if(peq_inspect_run_pending(&r->config), "a run still pending after %d frames", sent);
}

static FILTER_PARA band(int fc, int gain, int q, int type) {
    FILTER_PARA p = {fc, gain, q, type};
    return p;
}

/* ---- signals and buffers --------------------------------------------------- */

static guint32 rng_state;

static gint32 next_sample(int bits) {
    rng_state = rng_state * 1664525u + 1013904223u;
    return bits == 16 ? (gint32)(gint16)(rng_state >> 16) : (gint32)rng_state;
}

typedef struct {
    int bits;
    int channels;
    gboolean block_layout;
    gsize gap; /* bytes between planes of a non-interleaved buffer (0: back to back) */
} Format;

static gchar *caps_string(const Format *f, int rate) {
    return g_strdup_printf("audio/x-raw, format=%s, rate=%d, channels=%d, layout=%s%s",
                           f->bits == 16 ? "S16LE" : "S32LE", rate, f->channels,
                           f->block_layout ? "non-interleaved" : "interleaved",
                           f->channels > 2 ? ", channel-mask=(bitmask)0" : "");
}

static void info_for(const Format *f, int rate, GstAudioInfo *info) {
    gchar *s = caps_string(f, rate);
    GstCaps *caps = gst_caps_from_string(s);
    fail_unless(gst_audio_info_from_caps(info, caps));
    gst_caps_unref(caps);
    g_free(s);
}

/* A buffer of noise and the same samples as the library's contiguous frame. */
static GstBuffer *make_buffer(const Format *f, int rate, int samples, guint8 *frame) {
    const gsize bps = (gsize)f->bits / 8;
    const gsize plane = (gsize)samples * bps;
    const gsize total = samples == 0 ? 0
                        : f->block_layout ? (plane + f->gap) * (gsize)f->channels
                                          : plane * (gsize)f->channels;
    GstBuffer *buf = gst_buffer_new_allocate(NULL, total, NULL);
    GstMapInfo map;
    fail_unless(gst_buffer_map(buf, &map, GST_MAP_WRITE));
    /* A buffer of 0 bytes may map to NULL, which memset must not get. */
    if (total > 0) memset(map.data, 0x5a, total);
    for (int c = 0; c < f->channels; ++c) {
        for (int n = 0; n < samples; ++n) {
            const gint32 v = next_sample(f->bits);
            const gsize at = f->block_layout ? (gsize)c * samples + (gsize)n
                                             : (gsize)n * (gsize)f->channels + (gsize)c;
            const gsize pos = f->block_layout ? (gsize)c * (plane + f->gap) + (gsize)n * bps
                                              : at * bps;
            if (f->bits == 16) {
                const gint16 s = (gint16)v;
                memcpy(map.data + pos, &s, 2);
                memcpy(frame + at * 2, &s, 2);
            } else {
                memcpy(map.data + pos, &v, 4);
                memcpy(frame + at * 4, &v, 4);
            }
        }
    }
    gst_buffer_unmap(buf, &map);
    if (f->block_layout && samples > 0) {
        GstAudioInfo info;
        gsize offsets[8];
        info_for(f, rate, &info);
        for (int c = 0; c < f->channels; ++c) offsets[c] = (gsize)c * (plane + f->gap);
        gst_buffer_add_audio_meta(buf, &info, (gsize)samples, offsets);
    }
    return buf;
}

/* The element's output buffer equals the library's frame, sample for sample. */
static void expect_output(const Format *f, int rate, GstBuffer *out, const guint8 *frame,
                          int samples, const char *what) {
    GstAudioInfo info;
    GstAudioBuffer abuf;
    const int bps = f->bits / 8;
    info_for(f, rate, &info);
    if (samples == 0) {
        fail_unless_equals_int((int)gst_buffer_get_size(out), 0);
        return;
    }
    fail_unless(gst_audio_buffer_map(&abuf, &info, out, GST_MAP_READ));
    fail_unless_equals_int((int)abuf.n_samples, samples);
    for (int c = 0; c < f->channels; ++c) {
        for (int n = 0; n < samples; ++n) {
            const guint8 *got = f->block_layout
                                    ? (const guint8 *)abuf.planes[c] + n * bps
                                    : (const guint8 *)abuf.planes[0] + (n * f->channels + c) * bps;
            const int at = f->block_layout ? c * samples + n : n * f->channels + c;
            gint32 g = 0, e = 0;
            if (bps == 2) {
                gint16 g16, e16;
                memcpy(&g16, got, 2);
                memcpy(&e16, frame + at * 2, 2);
                g = g16;
                e = e16;
            } else {
                memcpy(&g, got, 4);
                memcpy(&e, frame + at * 4, 4);
            }
            if (g != e) {
                gst_audio_buffer_unmap(&abuf);
                fail("%s: channel %d sample %d: element %d, library %d", what, c, n, g, e);
            }
        }
    }
    gst_audio_buffer_unmap(&abuf);
}

/* Test rig: the harnessed element with a bus for its messages, and the
 * library instance it is compared with. */
typedef struct {
    GstHarness *h;
    GstBus *bus;
    Format f;
    int rate;
    Ref ref;
    int frames;
} Rig;

static void rig_open(Rig *rig, const Format *f, int rate) {
    gchar *caps = caps_string(f, rate);
    memset(rig, 0, sizeof *rig);
    rig->f = *f;
    rig->rate = rate;
    rig->h = gst_harness_new("peq");
    rig->bus = gst_bus_new();
    gst_element_set_bus(rig->h->element, rig->bus);
    gst_harness_set_src_caps_str(rig->h, caps);
    g_free(caps);
    ref_init(&rig->ref);
    rig->ref.list.channelnumber = f->channels;
    rig->ref.list.peqenablemask = (1 << f->channels) - 1;
    rig->ref.list.calbandsperfrm = 4;
}

static void rig_close(Rig *rig) {
    gst_element_set_bus(rig->h->element, NULL);
    gst_object_unref(rig->bus);
    gst_harness_teardown(rig->h);
    ref_free(&rig->ref);
}

static void rig_set_rate(Rig *rig, int rate) {
    gchar *caps = caps_string(&rig->f, rate);
    rig->rate = rate;
    gst_harness_set_src_caps_str(rig->h, caps);
    g_free(caps);
}

/* The recalculating message of the last buffer, or NULL. */
static GstMessage *pop_recalculating(Rig *rig) {
    GstMessage *msg;
    while ((msg = gst_bus_pop_filtered(rig->bus, GST_MESSAGE_ELEMENT)) != NULL) {
        if (gst_message_has_name(msg, "peq-recalculating")) return msg;
        gst_message_unref(msg);
    }
    return NULL;
}

/* Pushes one buffer of `samples` noise samples and checks the element's
 * output, its recalculating message and property against the library. */
static void rig_frame(Rig *rig, int samples) {
    const gsize bytes = (gsize)samples * (gsize)rig->f.channels * (gsize)(rig->f.bits / 8);
    guint8 *frame = g_malloc0(bytes + 4);
    GstBuffer *in = make_buffer(&rig->f, rig->rate, samples, frame);
    gchar *what = g_strdup_printf("frame %d (%d samples, %d bits, %s, %d channels, %d Hz)",
                                  ++rig->frames, samples, rig->f.bits,
                                  rig->f.block_layout ? "non-interleaved" : "interleaved",
                                  rig->f.channels, rig->rate);
    gboolean lowered;
    ref_prime(&rig->ref, rig->f.bits, rig->f.block_layout, rig->rate);
    lowered = ref_frame(&rig->ref, frame, samples, rig->f.bits, rig->f.block_layout, rig->rate);
    GstBuffer *out;
    GstMessage *msg;
    gboolean recalculating = FALSE;

    fail_unless_equals_int(gst_harness_push(rig->h, in), GST_FLOW_OK);
    out = gst_harness_pull(rig->h);
    fail_unless(out != NULL, "%s: no output", what);
    expect_output(&rig->f, rig->rate, out, frame, samples, what);
    gst_buffer_unref(out);

    g_object_get(rig->h->element, "recalculating", &recalculating, NULL);
    fail_unless(recalculating == lowered, "%s: recalculating %d, library %d", what,
                recalculating, lowered);
    msg = pop_recalculating(rig);
    fail_unless((msg != NULL) == lowered, "%s: message %d, library lowered %d", what,
                msg != NULL, lowered);
    if (msg) {
        const GstStructure *s = gst_message_get_structure(msg);
        const GValue *offsets = gst_structure_get_value(s, "offsets");
        int n = 0;
        fail_unless(offsets && GST_VALUE_HOLDS_ARRAY(offsets), "%s: no offsets", what);
        fail_unless_equals_int((int)gst_value_array_get_size(offsets), rig->f.channels);
        for (int c = 0; c < rig->f.channels; ++c) {
            fail_unless_equals_int(g_value_get_int(gst_value_array_get_value(offsets, (guint)c)),
                                   rig->ref.info.ppp_info.VOR[c]);
        }
        fail_unless(gst_structure_get_int(s, "samples", &n));
        fail_unless_equals_int(n, samples);
        gst_message_unref(msg);
    }
    g_free(what);
    g_free(frame);
}

/* Three manual bands in element groups 0 and 3, which the library sees packed
 * as groups 0 and 1; channels alternate between them. */
static void configure_manual(Rig *rig) {
    GstElement *e = rig->h->element;
    PEQ_PL *l = &rig->ref.list;
    GString *routing = g_string_new(NULL);
    gint32 select = 0;
    g_object_set(e, "num-bands", 3, "attenuation", -3.5, "bands-per-frame", 2, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band0::freq", 1000.0, "band0::gain", 6.0,
                        "band0::q", 1.4, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band1::freq", 120.0, "band1::gain", -4.5,
                        "band1::type", 1, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band2::freq", 8000.0, "band2::gain", 3.0,
                        "band2::type", 2, "band2::group", 3u, NULL);
    for (int c = 0; c < rig->f.channels; ++c) {
        g_string_append_printf(routing, c ? ",%d" : "%d", c % 2 ? 0 : 3);
        select |= (c % 2 ? 0 : 1) << (3 * c);
    }
    g_object_set(e, "routing", routing->str, NULL);
    g_string_free(routing, TRUE);

    l->premode = 0;
    l->calbandsperfrm = 2;
    l->attenuation = -35;
    l->chennelfilterselect = select;
    l->bandspergroup[0] = 2;
    l->bandspergroup[1] = 1;
    l->group_band[0][0] = band(10000, 60, 14, 0);
    l->group_band[0][1] = band(1200, -45, 7, 1);
    l->group_band[1][0] = band(80000, 30, 7, 2);
}

/* ---- caps ---------------------------------------------------------------- */

GST_START_TEST(test_caps_negotiation) {
    static const char *accepted[] = {
        "audio/x-raw, format=S16LE, rate=48000, channels=2, layout=interleaved",
        "audio/x-raw, format=S32LE, rate=8000, channels=1, layout=interleaved",
        ("audio/x-raw, format=S16LE, rate=192000, channels=8, layout=non-interleaved, "
         "channel-mask=(bitmask)0xc3f"),
        "audio/x-raw, format=S32LE, rate=11025, channels=3, layout=non-interleaved",
    };
    static const char *refused[] = {
        "audio/x-raw, format=F32LE, rate=48000, channels=2, layout=interleaved",
        "audio/x-raw, format=S24LE, rate=48000, channels=2, layout=interleaved",
        "audio/x-raw, format=S16BE, rate=48000, channels=2, layout=interleaved",
        "audio/x-raw, format=U8, rate=48000, channels=2, layout=interleaved",
        "audio/x-raw, format=S16LE, rate=48000, channels=9, layout=interleaved",
        "audio/x-raw, format=S16LE, rate=48000, channels=0, layout=interleaved",
        "audio/x-alaw, rate=8000, channels=1",
    };
    GstHarness *h = gst_harness_new("peq");
    GstPad *sink = gst_element_get_static_pad(h->element, "sink");
    for (guint i = 0; i < G_N_ELEMENTS(accepted); ++i) {
        GstCaps *caps = gst_caps_from_string(accepted[i]);
        fail_unless(gst_pad_query_accept_caps(sink, caps), "refused %s", accepted[i]);
        gst_caps_unref(caps);
    }
    for (guint i = 0; i < G_N_ELEMENTS(refused); ++i) {
        GstCaps *caps = gst_caps_from_string(refused[i]);
        fail_if(gst_pad_query_accept_caps(sink, caps), "accepted %s", refused[i]);
        gst_caps_unref(caps);
    }
    gst_object_unref(sink);

    /* A stream in a refused format does not get through. */
    gst_harness_set_src_caps_str(h, refused[0]);
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_allocate(NULL, 64, NULL)),
                           GST_FLOW_NOT_NEGOTIATED);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* ---- bit-exact against the library ----------------------------------------- */

static const Format kFormats[] = {
    {16, 2, FALSE, 0}, {16, 3, TRUE, 0}, {32, 3, FALSE, 0},
    {32, 2, TRUE, 0},  {16, 2, TRUE, 6}, {32, 8, TRUE, 12},
};

GST_START_TEST(test_bit_exact) {
    /* Frame sizes: odd, single, empty, and one that ends a run. */
    static const int sizes[] = {480, 1, 333, 0, 1024, 7, 256, 2};
    const Format *f = &kFormats[__i__];
    Rig rig;
    rng_state = 12345u + (guint32)__i__;
    rig_open(&rig, f, 48000);
    configure_manual(&rig);
    for (guint k = 0; k < G_N_ELEMENTS(sizes); ++k) rig_frame(&rig, sizes[k]);
    rig_close(&rig);
}
GST_END_TEST;

/* ---- properties while playing ------------------------------------------------- */

typedef struct {
    const char *what;
    void (*apply)(GstElement *e, PEQ_PL *l);
} Change;

static void to_rock(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "scene", 16, NULL);
    l->premode = 16;
    l->chennelfilterselect = 0;
    memset(l->bandspergroup, 0, sizeof l->bandspergroup);
    memset(l->group_band, 0, sizeof l->group_band);
}
static void to_manual_with_cut(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "scene", 0, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band0::gain", -3.0, NULL);
    l->premode = 0;
    l->chennelfilterselect = 0;
    l->bandspergroup[0] = 1;
    l->group_band[0][0] = band(10000, -30, 10, 0);
}
static void move_band(GstElement *e, PEQ_PL *l) {
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band0::freq", 250.5, "band0::q", 2.0, NULL);
    l->group_band[0][0] = band(2505, -30, 20, 0);
}
static void louder(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "attenuation", 2.0, NULL);
    l->attenuation = 20;
}
static void two_groups(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "group-bands", "1,2", "routing", "1,0", NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band1::type", 1, "band1::freq", 80.0,
                        "band2::type", 2, "band2::freq", 6000.0, "band2::gain", -2.0, NULL);
    l->bandspergroup[1] = 2;
    l->group_band[1][0] = band(800, 0, 7, 1);
    l->group_band[1][1] = band(60000, -20, 7, 2);
    l->chennelfilterselect = 1;
}
static void left_only(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "enable-mask", 1u, NULL);
    l->peqenablemask = 1;
}
static void budget_one(GstElement *e, PEQ_PL *l) {
    g_object_set(e, "bands-per-frame", 1, "scene", 4, NULL);
    l->calbandsperfrm = 1;
    l->premode = 4;
}

GST_START_TEST(test_changes_while_playing) {
    static const Change changes[] = {
        {"scene rock", to_rock},           {"manual, band0 cut", to_manual_with_cut},
        {"band0 moved", move_band},        {"attenuation +2 dB", louder},
        {"second group", two_groups},      {"left channel only", left_only},
        {"budget 1, classical", budget_one},
    };
    const Format f = {16, 2, FALSE, 0};
    Rig rig;
    rng_state = 777u;
    rig_open(&rig, &f, 48000);
    g_object_set(rig.h->element, "num-bands", 1, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(rig.h->element), "band0::gain", 6.0, "band0::q", 1.0,
                        NULL);
    rig.ref.list.bandspergroup[0] = 1;
    rig.ref.list.group_band[0][0] = band(10000, 60, 10, 0);
    for (int k = 0; k < 3; ++k) rig_frame(&rig, 256);
    for (guint i = 0; i < G_N_ELEMENTS(changes); ++i) {
        GST_INFO("change: %s", changes[i].what);
        changes[i].apply(rig.h->element, &rig.ref.list);
        for (int k = 0; k < 5; ++k) rig_frame(&rig, 256);
    }
    rig_close(&rig);
}
GST_END_TEST;

/* ---- precision --------------------------------------------------------------- */

/* exact by default; precise from the next buffer on, with the filter
 * memories kept; exact again likewise: the library's bits throughout. */
GST_START_TEST(test_precision) {
    const Format f = {32, 2, FALSE, 0};
    Rig rig;
    gint precision = -1;
    rng_state = 4242u;
    rig_open(&rig, &f, 96000);
    g_object_get(rig.h->element, "precision", &precision, NULL);
    fail_unless_equals_int(precision, PEQ_PRECISION_EXACT);
    g_object_set(rig.h->element, "scene", 11, NULL);
    rig.ref.list.premode = 11;
    for (int k = 0; k < 4; ++k) rig_frame(&rig, 256);
    gst_util_set_object_arg(G_OBJECT(rig.h->element), "precision", "precise");
    fail_unless_equals_int(peq_set_precision(&rig.ref.config, PEQ_PRECISION_PRECISE), PEQ_OK);
    for (int k = 0; k < 4; ++k) rig_frame(&rig, 256);
    g_object_set(rig.h->element, "precision", PEQ_PRECISION_EXACT, NULL);
    fail_unless_equals_int(peq_set_precision(&rig.ref.config, PEQ_PRECISION_EXACT), PEQ_OK);
    for (int k = 0; k < 2; ++k) rig_frame(&rig, 256);
    rig_close(&rig);
}
GST_END_TEST;

/* ---- rate and format changes ----------------------------------------------- */

GST_START_TEST(test_rate_change) {
    const Format f = {16, 2, FALSE, 0};
    const Format wide = {32, 2, FALSE, 0};
    Rig rig;
    rng_state = 99u;
    rig_open(&rig, &f, 48000);
    configure_manual(&rig);
    for (int k = 0; k < 4; ++k) rig_frame(&rig, 512);
    fail_if(pop_recalculating(&rig) != NULL);

    /* A new rate keeps the instance: its filter memories carry on and the
     * library redesigns the bands at the new rate. */
    rig_set_rate(&rig, 44100);
    for (int k = 0; k < 4; ++k) rig_frame(&rig, 441);

    /* A new sample width starts the instance afresh. */
    ref_free(&rig.ref);
    {
        PEQ_PL keep = rig.ref.list;
        ref_init(&rig.ref);
        rig.ref.list = keep;
    }
    rig.f = wide;
    rig_set_rate(&rig, 44100);
    for (int k = 0; k < 4; ++k) rig_frame(&rig, 300);
    rig_close(&rig);
}
GST_END_TEST;

/* ---- presets ------------------------------------------------------------------ */

GST_START_TEST(test_presets) {
    static const char *scenes[] = {
        "acoustic", "bass_booster", "bass_reducer", "classical", "dance", "deep",
        "electronic", "hip_hop", "jazz", "latin", "loudness", "lounge", "piano", "pop", "r_b",
        "rock", "small_speakers", "spoken_word", "treble_booster", "treble_reducer",
        "vocal_booster", "flat"};
    GstElement *e = gst_element_factory_make("peq", NULL);
    GstElement *other = gst_element_factory_make("peq", NULL);
    gchar **names = gst_preset_get_preset_names(GST_PRESET(e));
    gint scene = 0;
    guint n = 0;
    gdouble freq = 0, gain = 0;
    gchar *routing = NULL;

    fail_unless(names != NULL);
    for (guint i = 0; i < G_N_ELEMENTS(scenes); ++i) {
        fail_unless_equals_string(names[i], scenes[i]);
        fail_unless(gst_preset_load_preset(GST_PRESET(e), scenes[i]));
        g_object_get(e, "scene", &scene, NULL);
        fail_unless_equals_int(scene, (int)i + 1);
    }
    g_strfreev(names);
    fail_if(gst_preset_save_preset(GST_PRESET(e), "rock"), "a built-in scene was overwritten");
    fail_if(gst_preset_delete_preset(GST_PRESET(e), "flat"));

    /* A user preset keeps the manual bands. */
    g_object_set(e, "scene", 0, "num-bands", 2, "routing", "0,1", "attenuation", -6.0, NULL);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band1::freq", 3150.0, "band1::gain", -7.5,
                        "band1::group", 1u, NULL);
    fail_unless(gst_preset_save_preset(GST_PRESET(e), "my-headphones"));
    fail_unless(gst_preset_load_preset(GST_PRESET(other), "my-headphones"));
    g_object_get(other, "num-bands", &n, "routing", &routing, "scene", &scene, NULL);
    fail_unless_equals_int(n, 2);
    fail_unless_equals_int(scene, 0);
    fail_unless_equals_string(routing, "0,1");
    gst_child_proxy_get(GST_CHILD_PROXY(other), "band1::freq", &freq, "band1::gain", &gain,
                        NULL);
    fail_unless_equals_float(freq, 3150.0);
    fail_unless_equals_float(gain, -7.5);
    fail_unless(gst_preset_delete_preset(GST_PRESET(e), "my-headphones"));
    g_free(routing);
    gst_object_unref(e);
    gst_object_unref(other);
}
GST_END_TEST;

/* ---- headphone profiles ------------------------------------------------------------ */

static gchar *write_temp(const char *text) {
    gchar *path = NULL;
    const gint fd = g_file_open_tmp("peq-profile-XXXXXX.txt", &path, NULL);
    fail_unless(fd >= 0);
    close(fd);
    fail_unless(g_file_set_contents(path, text, -1, NULL));
    return path;
}

GST_START_TEST(test_bands_file) {
    gchar *good = write_temp("# test profile\n"
                             "Preamp: -6.2 dB\n"
                             "Filter 1: ON PK Fc 105 Hz Gain 5.5 dB Q 0.70\n"
                             "Filter 2: OFF PK Fc 2000 Hz Gain 9 dB Q 1\n"
                             "Filter 3: ON HSC Fc 9000 Hz Gain -2.5 dB\n");
    gchar *bad = write_temp("Preamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain loud dB Q 1\n");
    const Format f = {16, 2, FALSE, 0};
    Rig rig;
    guint n = 0;
    gint scene = -1, type = -1;
    gdouble att = 0, freq = 0, gain = 0, q = 0;

    rng_state = 4242u;
    rig_open(&rig, &f, 44100);
    g_object_set(rig.h->element, "scene", 16, NULL);
    g_object_set(rig.h->element, "bands-file", good, NULL);
    {
        /* The shelf's default slope cannot be honoured: one warning names the line. */
        GstMessage *msg = gst_bus_pop_filtered(rig.bus, GST_MESSAGE_WARNING);
        GError *err = NULL;
        fail_unless(msg != NULL, "no warning for the shelf's slope");
        gst_message_parse_warning(msg, &err, NULL);
        fail_unless(strstr(err->message, "line 5: HSC S 0.9 cannot be honoured") != NULL, "%s",
                    err->message);
        g_error_free(err);
        gst_message_unref(msg);
    }
    g_object_get(rig.h->element, "num-bands", &n, "scene", &scene, "attenuation", &att, NULL);
    fail_unless_equals_int(n, 2);
    fail_unless_equals_int(scene, 0);
    fail_unless_equals_float(att, -6.5); /* the preamp's step at or below it */
    gst_child_proxy_get(GST_CHILD_PROXY(rig.h->element), "band0::freq", &freq, "band0::gain",
                        &gain, "band0::q", &q, NULL);
    fail_unless_equals_float(freq, 105.0);
    fail_unless_equals_float(gain, 5.5);
    /* Converted from the cookbook: Q 0.70 x 10^(5.5/40) is our 0.96. */
    fail_unless_equals_float(q, 1.0);
    gst_child_proxy_get(GST_CHILD_PROXY(rig.h->element), "band1::type", &type, "band1::freq", &freq,
                        NULL);
    fail_unless_equals_int(type, 2);
    fail_unless_equals_float(freq, 9421.9); /* the best corner at 44.1 kHz */

    rig.ref.list.attenuation = -65;
    rig.ref.list.bandspergroup[0] = 2;
    rig.ref.list.group_band[0][0] = band(1050, 55, 10, 0);
    rig.ref.list.group_band[0][1] = band(94219, -25, 7, 2);
    for (int k = 0; k < 3; ++k) rig_frame(&rig, 400);
    /* A new rate converts the file's bands again. */
    rig_set_rate(&rig, 48000);
    rig.ref.list.group_band[0][1] = band(94668, -25, 7, 2);
    rig_frame(&rig, 400);
    gst_child_proxy_get(GST_CHILD_PROXY(rig.h->element), "band1::freq", &freq, NULL);
    fail_unless_equals_float(freq, 9466.8);

    /* While running, a bad profile is a warning and the bands stay. */
    g_object_set(rig.h->element, "bands-file", bad, NULL);
    g_object_get(rig.h->element, "num-bands", &n, NULL);
    fail_unless_equals_int(n, 2);
    {
        GstMessage *msg = gst_bus_pop_filtered(rig.bus, GST_MESSAGE_WARNING);
        GError *err = NULL;
        fail_unless(msg != NULL, "no warning for a bad profile");
        gst_message_parse_warning(msg, &err, NULL);
        fail_unless(strstr(err->message, bad) != NULL, "message does not name the file: %s",
                    err->message);
        fail_unless(strstr(err->message, "line 2") != NULL, "no line number: %s", err->message);
        g_error_free(err);
        gst_message_unref(msg);
    }
    rig_frame(&rig, 400);
    rig_close(&rig);

    /* Before starting, a bad profile, a missing file or one that never ends
     * (read up to 1 MiB, then refused) stops the element from starting. */
    for (int k = 0; k < 3; ++k) {
        GstElement *e = gst_element_factory_make("peq", NULL);
        GstBus *bus = gst_bus_new();
        GstMessage *msg;
        GError *err = NULL;
        const char *path = k == 0 ? bad : k == 1 ? "/nonexistent/profile.txt" : "/dev/zero";
        gst_element_set_bus(e, bus);
        g_object_set(e, "bands-file", path, NULL);
        fail_unless_equals_int(gst_element_set_state(e, GST_STATE_PAUSED),
                               GST_STATE_CHANGE_FAILURE);
        msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        fail_unless(msg != NULL, "no error for %s", path);
        gst_message_parse_error(msg, &err, NULL);
        fail_unless(strstr(err->message, path) != NULL, "message does not name the file: %s",
                    err->message);
        if (k == 2) {
            fail_unless(strstr(err->message, "more than 1 MiB") != NULL, "no limit named: %s",
                        err->message);
        }
        g_error_free(err);
        gst_message_unref(msg);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_element_set_bus(e, NULL);
        gst_object_unref(bus);
        gst_object_unref(e);
    }
    g_unlink(good);
    g_unlink(bad);
    g_free(good);
    g_free(bad);
}
GST_END_TEST;

/* band<N>:: names create the bands up to N; band80 and beyond are refused. */
GST_START_TEST(test_band_children) {
    GstElement *e = gst_element_factory_make("peq", NULL);
    GstBus *bus = gst_bus_new();
    GObject *target = NULL;
    GParamSpec *pspec = NULL;
    GstMessage *msg;
    GError *err = NULL;
    guint n = 0;
    gdouble freq = 0;
    gst_element_set_bus(e, bus);
    gst_child_proxy_set(GST_CHILD_PROXY(e), "band2::freq", 500.0, NULL);
    g_object_get(e, "num-bands", &n, NULL);
    fail_unless_equals_int(n, 3);
    gst_child_proxy_get(GST_CHILD_PROXY(e), "band2::freq", &freq, NULL);
    fail_unless_equals_float(freq, 500.0);
    fail_unless(gst_child_proxy_lookup(GST_CHILD_PROXY(e), "band79::freq", &target, &pspec));
    g_object_unref(target);
    g_object_get(e, "num-bands", &n, NULL);
    fail_unless_equals_int(n, 80);
    fail_if(gst_child_proxy_lookup(GST_CHILD_PROXY(e), "band80::freq", &target, &pspec));
    fail_unless_equals_int(gst_element_set_state(e, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(msg != NULL);
    gst_message_parse_error(msg, &err, NULL);
    fail_unless(strstr(err->message, "band80: no such band; the element has band0..band79") != NULL, "%s",
                err->message);
    g_error_free(err);
    gst_message_unref(msg);
    gst_element_set_state(e, GST_STATE_NULL);
    gst_element_set_bus(e, NULL);
    gst_object_unref(bus);
    gst_object_unref(e);
}
GST_END_TEST;

/* Settings refused before start are errors at start; good ones replace them. */
GST_START_TEST(test_refused_settings) {
    static const struct {
        const char *property;
        const char *value;
    } bad[] = {{"routing", "0,8"}, {"routing", "a,b"}, {"routing", "0,0,0,0,0,0,0,0,0"},
               {"group-bands", "11"}, {"group-bands", "1,1,1,1,1,1,1,1,1"},
               {"group-bands", "x"}};
    for (guint i = 0; i < G_N_ELEMENTS(bad); ++i) {
        GstElement *e = gst_element_factory_make("peq", NULL);
        GstBus *bus = gst_bus_new();
        GstMessage *msg;
        gst_element_set_bus(e, bus);
        g_object_set(e, bad[i].property, bad[i].value, NULL);
        fail_unless(gst_element_set_state(e, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE,
                    "%s=%s started", bad[i].property, bad[i].value);
        msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        fail_unless(msg != NULL);
        gst_message_unref(msg);
        gst_element_set_state(e, GST_STATE_NULL);
        g_object_set(e, bad[i].property, "1", NULL);
        fail_unless(gst_element_set_state(e, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE,
                    "%s: a good value did not replace the bad one", bad[i].property);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_element_set_bus(e, NULL);
        gst_object_unref(bus);
        gst_object_unref(e);
    }
}
GST_END_TEST;

static Suite *peq_suite(void) {
    Suite *s = suite_create("peq");
    TCase *tc = tcase_create("element");
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_caps_negotiation);
    tcase_add_loop_test(tc, test_bit_exact, 0, (int)G_N_ELEMENTS(kFormats));
    tcase_add_test(tc, test_changes_while_playing);
    tcase_add_test(tc, test_precision);
    tcase_add_test(tc, test_rate_change);
    tcase_add_test(tc, test_presets);
    tcase_add_test(tc, test_bands_file);
    tcase_add_test(tc, test_refused_settings);
    tcase_add_test(tc, test_band_children);
    return s;
}

GST_CHECK_MAIN(peq);
