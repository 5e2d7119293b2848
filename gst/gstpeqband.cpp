// gstpeqband.cpp - one band of the manual mode, a child object of `peq`
// (band0, band1, ...), set from gst-launch as `band0::gain=-3`.
#include "gstpeq.h"

namespace {

enum { PROP_0, PROP_FREQ, PROP_GAIN, PROP_Q, PROP_TYPE, PROP_GROUP };

constexpr gdouble kDefaultFreq = 1000.0;
constexpr gdouble kDefaultQ = 0.7;

constexpr GParamFlags kFlags = static_cast<GParamFlags>(
    G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING |
    G_PARAM_STATIC_STRINGS);

}  // namespace

GType gst_peq_band_type_get_type(void) {
    static gsize id = 0;
    static const GEnumValue values[] = {
        {GST_PEQ_BAND_PEAK, "Peaking filter (boost or cut around freq, width set by q)", "peak"},
        {GST_PEQ_BAND_LOW_SHELF, "Low shelf (boost or cut below freq)", "low-shelf"},
        {GST_PEQ_BAND_HIGH_SHELF, "High shelf (boost or cut above freq)", "high-shelf"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&id)) {
        g_once_init_leave(&id, g_enum_register_static("GstPeqBandType", values));
    }
    return static_cast<GType>(id);
}

G_DEFINE_TYPE(GstPeqBand, gst_peq_band, GST_TYPE_OBJECT)

// The parent's lock guards the band's values; a band without a parent (not
// yet added, or already removed) uses its own.
static GstObject *lock_owner(GstPeqBand *band) {
    GstObject *parent = gst_object_get_parent(GST_OBJECT(band));
    return parent ? parent : GST_OBJECT(gst_object_ref(band));
}

static void gst_peq_band_set_property(GObject *object, guint prop_id, const GValue *value,
                                      GParamSpec *pspec) {
    GstPeqBand *band = GST_PEQ_BAND(object);
    GstObject *owner = lock_owner(band);
    GST_OBJECT_LOCK(owner);
    switch (prop_id) {
    case PROP_FREQ: band->freq = g_value_get_double(value); break;
    case PROP_GAIN: band->gain = g_value_get_double(value); break;
    case PROP_Q: band->q = g_value_get_double(value); break;
    case PROP_TYPE: band->type = static_cast<GstPeqBandType>(g_value_get_enum(value)); break;
    case PROP_GROUP: band->group = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    if (GST_IS_PEQ(owner)) gst_peq_band_changed_locked(GST_PEQ(owner));
    GST_OBJECT_UNLOCK(owner);
    gst_object_unref(owner);
}

static void gst_peq_band_get_property(GObject *object, guint prop_id, GValue *value,
                                      GParamSpec *pspec) {
    GstPeqBand *band = GST_PEQ_BAND(object);
    GstObject *owner = lock_owner(band);
    GST_OBJECT_LOCK(owner);
    switch (prop_id) {
    case PROP_FREQ: g_value_set_double(value, band->freq); break;
    case PROP_GAIN: g_value_set_double(value, band->gain); break;
    case PROP_Q: g_value_set_double(value, band->q); break;
    case PROP_TYPE: g_value_set_enum(value, band->type); break;
    case PROP_GROUP: g_value_set_uint(value, band->group); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(owner);
    gst_object_unref(owner);
}

static void gst_peq_band_class_init(GstPeqBandClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    gobject_class->set_property = gst_peq_band_set_property;
    gobject_class->get_property = gst_peq_band_get_property;

    g_object_class_install_property(gobject_class, PROP_FREQ,
        g_param_spec_double("freq", "Frequency",
            "Centre (peak) or corner (shelf) frequency in Hz, kept in 0.1 Hz steps; "
            "a band at or above half the sample rate passes the signal unchanged",
            0.1, 200000.0, kDefaultFreq, kFlags));
    g_object_class_install_property(gobject_class, PROP_GAIN,
        g_param_spec_double("gain", "Gain",
            "Gain in dB, kept in 0.1 dB steps; negative values cut", -30.0, 30.0, 0.0, kFlags));
    g_object_class_install_property(gobject_class, PROP_Q,
        g_param_spec_double("q", "Q",
            "Quality factor of a peak band, kept in 0.1 steps (higher is narrower); "
            "shelves ignore it", 0.1, 100.0, kDefaultQ, kFlags));
    g_object_class_install_property(gobject_class, PROP_TYPE,
        g_param_spec_enum("type", "Type", "Filter type of the band", GST_TYPE_PEQ_BAND_TYPE,
                          GST_PEQ_BAND_PEAK, kFlags));
    g_object_class_install_property(gobject_class, PROP_GROUP,
        g_param_spec_uint("group", "Group",
            "Filter group 0..7 the band belongs to; channels are routed to groups by the "
            "element's routing; a group takes at most 10 bands, in band order",
            0, GST_PEQ_GROUPS - 1, 0, kFlags));
    gst_type_mark_as_plugin_api(GST_TYPE_PEQ_BAND_TYPE, static_cast<GstPluginAPIFlags>(0));
}

static void gst_peq_band_init(GstPeqBand *band) {
    band->freq = kDefaultFreq;
    band->gain = 0.0;
    band->q = kDefaultQ;
    band->type = GST_PEQ_BAND_PEAK;
    band->group = 0;
}

GstPeqBand *gst_peq_band_new(guint index) {
    gchar *name = g_strdup_printf("band%u", index);
    auto *band = static_cast<GstPeqBand *>(g_object_new(GST_TYPE_PEQ_BAND, "name", name, nullptr));
    g_free(name);
    return band;
}
