/* peq_stress_test.c - the `peq` element streaming on one thread while other
 * threads change its properties: scene, attenuation, budget, the number of
 * bands and a band's gain through the child proxy, and a profile. Built for
 * ThreadSanitizer in CI (scripts/test.d/50-sanitize.sh, with the GLib mutex
 * shim tsan_glib_shim.c preloaded), where any unsynchronised access between
 * the threads is a report; in the other builds it checks that the stream
 * goes on (every buffer comes out, of its size) whatever the settings do.
 */
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <glib/gstdio.h>
#include <string.h>

static gint stop_flag;

/* Bands come and go and the one band that always exists changes its gain. */
static gpointer band_changer(gpointer data) {
    GstElement *e = data;
    for (guint i = 0; !g_atomic_int_get(&stop_flag); ++i) {
        g_object_set(e, "num-bands", 1 + i % 6, NULL);
        gst_child_proxy_set(GST_CHILD_PROXY(e), "band0::gain", (gdouble)(i % 13) - 6.0,
                            "band0::freq", 200.0 + (gdouble)(i % 50) * 100.0, NULL);
        g_usleep(50);
    }
    return NULL;
}

/* Profiles and routings, set by name as an application would. */
static gpointer text_changer(gpointer data) {
    GstElement *e = data;
    gchar *path = g_build_filename(g_get_tmp_dir(), "peq_stress_profile.txt", NULL);
    fail_unless(g_file_set_contents(path,
                                    "Preamp: -4 dB\n"
                                    "Filter 1: ON PK Fc 120 Hz Gain 4 dB Q 0.9\n"
                                    "Filter 2: ON HSC Fc 8000 Hz Gain -3 dB\n",
                                    -1, NULL));
    for (guint i = 0; !g_atomic_int_get(&stop_flag); ++i) {
        if (i % 3 == 0) g_object_set(e, "bands-file", path, NULL);
        g_object_set(e, "routing", i % 2 ? "0,1" : "0,0", "group-bands", i % 2 ? "1,1" : "2", NULL);
        g_usleep(200);
    }
    g_unlink(path);
    g_free(path);
    return NULL;
}

GST_START_TEST(test_properties_while_streaming) {
    GstHarness *h = gst_harness_new("peq");
    GstElement *e = h->element;
    GValue scene = G_VALUE_INIT, att = G_VALUE_INIT, budget = G_VALUE_INIT;
    GParamSpec *scene_spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "scene");
    GstHarnessThread *stress[3];
    GThread *bands, *texts;
    const guint samples = 480, channels = 2;

    gst_harness_set_src_caps_str(h, "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2");
    g_value_init(&scene, G_PARAM_SPEC_VALUE_TYPE(scene_spec));
    g_value_set_enum(&scene, 16);
    g_value_init(&att, G_TYPE_DOUBLE);
    g_value_set_double(&att, -3.5);
    g_value_init(&budget, G_TYPE_INT);
    g_value_set_int(&budget, 2);
    g_atomic_int_set(&stop_flag, 0);
    stress[0] = gst_harness_stress_property_start_full(h, "scene", &scene, 100);
    stress[1] = gst_harness_stress_property_start_full(h, "attenuation", &att, 70);
    stress[2] = gst_harness_stress_property_start_full(h, "bands-per-frame", &budget, 130);
    bands = g_thread_new("bands", band_changer, e);
    texts = g_thread_new("texts", text_changer, e);

    for (guint n = 0; n < 600; ++n) {
        GstBuffer *in = gst_harness_create_buffer(h, samples * channels * 2);
        GstBuffer *out;
        GstMapInfo map;
        fail_unless(gst_buffer_map(in, &map, GST_MAP_WRITE));
        for (gsize i = 0; i < map.size / 2; ++i) ((gint16 *)map.data)[i] = (gint16)((i * 7919u + n) % 20000u);
        gst_buffer_unmap(in, &map);
        fail_unless_equals_int(gst_harness_push(h, in), GST_FLOW_OK);
        out = gst_harness_pull(h);
        fail_unless(out != NULL);
        fail_unless_equals_int((int)gst_buffer_get_size(out), (int)(samples * channels * 2));
        gst_buffer_unref(out);
    }

    g_atomic_int_set(&stop_flag, 1);
    g_thread_join(bands);
    g_thread_join(texts);
    for (guint i = 0; i < G_N_ELEMENTS(stress); ++i) gst_harness_stress_thread_stop(stress[i]);
    g_value_unset(&scene);
    g_value_unset(&att);
    g_value_unset(&budget);
    gst_harness_teardown(h);
}
GST_END_TEST;

static Suite *peq_stress_suite(void) {
    Suite *s = suite_create("peq-stress");
    TCase *tc = tcase_create("threads");
    tcase_set_timeout(tc, 300);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_properties_while_streaming);
    return s;
}

GST_CHECK_MAIN(peq_stress);
