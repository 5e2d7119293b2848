// gstpeq.cpp - the `peq` element.
//
// One library instance per element: created in setup() on the first caps
// (query the memory, allocate one aligned block, initialise), re-initialised
// when the channel count, sample width or layout changes, and kept across a
// change of rate only, which the library sees in the next frame's list and
// answers with a redesign. Each buffer is one peq_ppp_frame call, in place;
// after new caps or new settings the priming rule (peq_host_prime) designs
// on frames of 0 samples first, so that the buffer is equalised.
//
// Properties are read under the object lock when the next buffer arrives:
// a change rebuilds the equaliser fields of the parameter list, and the
// library's own change detection (new scene, new layout, changed band) takes
// it from there.
#include "gstpeq.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gst/audio/audio.h>

#include "peq_precise.h"
#include "prime.h"
#include "profile_file.h"
#include "scene_names.h"
#include "settings.h"

GST_DEBUG_CATEGORY_STATIC(gst_peq_debug);
#define GST_CAT_DEFAULT gst_peq_debug

namespace {

enum {
    PROP_0,
    PROP_SCENE,
    PROP_ATTENUATION,
    PROP_BANDS_PER_FRAME,
    PROP_ENABLE_MASK,
    PROP_ROUTING,
    PROP_NUM_BANDS,
    PROP_GROUP_BANDS,
    PROP_BANDS_FILE,
    PROP_RECALCULATING,
    PROP_PRECISION,
};

// Settings refused before start() are reported there, one slot per property.
enum { PENDING_ROUTING, PENDING_GROUP_BANDS, PENDING_BANDS_FILE, PENDING_CHILD, PENDING_COUNT };

constexpr gint kDefaultBudget = peq_settings::kDefaultBudget;
constexpr guint kAllChannels = 0xff;

constexpr GParamFlags kPlayingFlags = static_cast<GParamFlags>(
    G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS);
constexpr GParamFlags kControllableFlags =
    static_cast<GParamFlags>(kPlayingFlags | GST_PARAM_CONTROLLABLE);

// Scene numbers 1..22 as the library numbers them; nicks are the scenes'
// names, titles the table's (scene_names.h).
template <size_t... I>
constexpr std::array<GEnumValue, peq::kSceneCount + 2> scene_values(std::index_sequence<I...>) {
    return {{{0, "Manual: the bands band0.. of num-bands, routed by routing", "manual"},
             {static_cast<gint>(I + 1), peq::kSceneTitles[I], peq::kSceneNames[I]}...,
             {0, nullptr, nullptr}}};
}
constexpr std::array<GEnumValue, peq::kSceneCount + 2> kSceneValues =
    scene_values(std::make_index_sequence<peq::kSceneCount>{});
constexpr int kScenes = peq::kSceneCount;

// Number 1..22 of the scene called `name` (its nick), 0 when it is none.
int scene_by_nick(const gchar *name) {
    for (int i = 1; i <= kScenes; ++i) {
        if (name && std::strcmp(name, kSceneValues[i].value_nick) == 0) return i;
    }
    return 0;
}

const GEnumValue kPrecisionValues[] = {
    {PEQ_PRECISION_EXACT, "Exact: the bit-exact arithmetic of firmware and reference vectors", "exact"},
    {PEQ_PRECISION_PRECISE, "Precise: unbiased arithmetic for listening, no DC shift", "precise"},
    {0, nullptr, nullptr}};

GstPresetInterface default_preset;  // GstPreset's own implementation, for user presets

GParamSpec *pspec_scene, *pspec_attenuation, *pspec_num_bands, *pspec_recalculating;

}  // namespace

GType gst_peq_scene_get_type(void) {
    static gsize id = 0;
    if (g_once_init_enter(&id)) {
        g_once_init_leave(&id, g_enum_register_static("GstPeqScene", kSceneValues.data()));
    }
    return static_cast<GType>(id);
}

GType gst_peq_precision_get_type(void) {
    static gsize id = 0;
    if (g_once_init_enter(&id)) {
        g_once_init_leave(&id, g_enum_register_static("GstPeqPrecision", kPrecisionValues));
    }
    return static_cast<GType>(id);
}

static void gst_peq_child_proxy_init(gpointer g_iface, gpointer iface_data);
static void gst_peq_preset_init(gpointer g_iface, gpointer iface_data);

G_DEFINE_TYPE_WITH_CODE(GstPeq, gst_peq, GST_TYPE_AUDIO_FILTER,
    G_IMPLEMENT_INTERFACE(GST_TYPE_CHILD_PROXY, gst_peq_child_proxy_init)
    G_IMPLEMENT_INTERFACE(GST_TYPE_PRESET, gst_peq_preset_init))

// ---- settings -------------------------------------------------------------

void gst_peq_band_changed_locked(GstPeq *self) { self->dirty = TRUE; }

// A setting the element could not take: a warning on the bus while running,
// otherwise an error that start() raises so that the pipeline does not run
// with settings other than those asked for. Called without the lock.
static void refuse_setting(GstPeq *self, int slot, const std::string &message) {
    GST_WARNING_OBJECT(self, "%s", message.c_str());
    GST_OBJECT_LOCK(self);
    const gboolean started = self->started;
    if (!started) {
        g_free(self->pending_error[slot]);
        self->pending_error[slot] = g_strdup(message.c_str());
    }
    GST_OBJECT_UNLOCK(self);
    if (started) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", message.c_str()), (nullptr));
    }
}

static void accept_setting_locked(GstPeq *self, int slot) {
    g_clear_pointer(&self->pending_error[slot], g_free);
}

// Grows or shrinks the children band0.. to `count`; new bands take defaults.
// New bands get their parent before the streaming thread can see them, so that
// their values are always guarded by this element's lock. Parenting and the
// child signals happen unlocked: they lock the element themselves.
static void set_num_bands(GstPeq *self, guint count) {
    std::vector<GstPeqBand *> added, removed;
    GST_OBJECT_LOCK(self);
    const guint current = self->bands->len;
    while (self->bands->len > count) {
        removed.push_back(static_cast<GstPeqBand *>(
            g_ptr_array_steal_index(self->bands, self->bands->len - 1)));
    }
    self->dirty = TRUE;
    GST_OBJECT_UNLOCK(self);
    for (guint i = current; i < count; ++i) {
        GstPeqBand *band = gst_peq_band_new(i);
        gst_object_set_parent(GST_OBJECT(band), GST_OBJECT(self));
        added.push_back(band);
    }
    if (!added.empty()) {
        GST_OBJECT_LOCK(self);
        for (GstPeqBand *band : added) g_ptr_array_add(self->bands, band);
        GST_OBJECT_UNLOCK(self);
    }
    for (GstPeqBand *band : added) {
        gst_child_proxy_child_added(GST_CHILD_PROXY(self), G_OBJECT(band),
                                    GST_OBJECT_NAME(band));
    }
    for (GstPeqBand *band : removed) {
        gst_child_proxy_child_removed(GST_CHILD_PROXY(self), G_OBJECT(band),
                                      GST_OBJECT_NAME(band));
        gst_object_unparent(GST_OBJECT(band));
    }
}

// "3,2": three bands in group 0, then two in group 1 (band0..band4).
static void set_group_bands(GstPeq *self, const gchar *text) {
    std::vector<guint> counts;
    guint total = 0;
    gchar **parts = g_strsplit(text ? text : "", ",", -1);
    std::string error;
    for (guint i = 0; parts[i] && error.empty(); ++i) {
        gchar *t = g_strstrip(parts[i]);
        guint64 v = 0;
        if (counts.size() == GST_PEQ_GROUPS) {
            error = "more than 8 groups";
        } else if (!g_ascii_string_to_unsigned(t, 10, 0, GST_PEQ_BANDS_PER_GROUP, &v, nullptr)) {
            error = std::string("'") + t + "' is not a band count 0..10";
        } else {
            counts.push_back(static_cast<guint>(v));
            total += static_cast<guint>(v);
        }
    }
    g_strfreev(parts);
    if (counts.empty() && error.empty() && text && *text) error = "no band counts";
    if (!error.empty()) {
        refuse_setting(self, PENDING_GROUP_BANDS,
                       std::string("group-bands \"") + (text ? text : "") + "\": " + error);
        return;
    }
    set_num_bands(self, total);
    GST_OBJECT_LOCK(self);
    guint index = 0;
    for (guint g = 0; g < counts.size(); ++g) {
        for (guint b = 0; b < counts[g]; ++b) {
            static_cast<GstPeqBand *>(g_ptr_array_index(self->bands, index++))->group = g;
        }
    }
    accept_setting_locked(self, PENDING_GROUP_BANDS);
    self->dirty = TRUE;
    GST_OBJECT_UNLOCK(self);
}

static gchar *get_group_bands_locked(GstPeq *self) {
    guint counts[GST_PEQ_GROUPS] = {};
    for (guint i = 0; i < self->bands->len; ++i) {
        ++counts[static_cast<GstPeqBand *>(g_ptr_array_index(self->bands, i))->group];
    }
    GString *s = g_string_new(nullptr);
    for (guint g = 0; g < GST_PEQ_GROUPS; ++g) {
        g_string_append_printf(s, g ? ",%u" : "%u", counts[g]);
    }
    return g_string_free(s, FALSE);
}

// GstPreset files give back a saved string with its commas escaped ("0\,1");
// a backslash means nothing in these lists.
static std::string without_backslashes(const gchar *text) {
    std::string out;
    for (const gchar *p = text ? text : ""; *p; ++p) {
        if (*p != '\\') out += *p;
    }
    return out;
}

static void set_routing(GstPeq *self, const gchar *text) {
    peq_settings::Settings parsed;
    const std::string value = without_backslashes(text);
    if (!value.empty()) {
        const peq_settings::Status st = peq_settings::set_route(parsed, value);
        if (!st.ok()) {
            refuse_setting(self, PENDING_ROUTING, "routing \"" + value + "\": " + st.error);
            return;
        }
        if (parsed.route.size() > GST_PEQ_MAX_CHANNELS) {
            refuse_setting(self, PENDING_ROUTING,
                           "routing \"" + value + "\": more than 8 channels");
            return;
        }
    }
    GST_OBJECT_LOCK(self);
    g_free(self->routing);
    self->routing = g_strdup(value.c_str());
    self->n_route = static_cast<guint>(parsed.route.size());
    for (guint c = 0; c < self->n_route; ++c) self->route[c] = parsed.route[c];
    accept_setting_locked(self, PENDING_ROUTING);
    self->dirty = TRUE;
    GST_OBJECT_UNLOCK(self);
}

static peq_settings::Settings *profile_of(GstPeq *self) {
    return static_cast<peq_settings::Settings *>(self->profile);
}

static guint profile_band_count(const peq_settings::Settings &s) {
    guint n = 0;
    for (const auto &g : s.groups) n += static_cast<guint>(g.size());
    return n;
}

// The children band0.. that a profile's bands were written to, in group
// order; false when there are fewer children than the profile has bands.
template <class F>
static bool for_profile_bands_locked(GstPeq *self, const peq_settings::Settings &s, F f) {
    if (self->bands->len < profile_band_count(s)) return false;
    guint i = 0;
    for (int g = 0; g < peq_settings::kGroups; ++g) {
        for (const peq_settings::Band &b : s.groups[static_cast<size_t>(g)]) {
            if (!f(static_cast<GstPeqBand *>(g_ptr_array_index(self->bands, i++)), b, g)) return false;
        }
    }
    return true;
}

static void write_profile_bands_locked(GstPeq *self, const peq_settings::Settings &s) {
    for_profile_bands_locked(self, s, [](GstPeqBand *band, const peq_settings::Band &b, int g) {
        band->freq = b.fc / 10.0;
        band->gain = b.gain / 10.0;
        band->q = b.q / 10.0;
        band->type = static_cast<GstPeqBandType>(b.type);
        band->group = static_cast<guint>(g);
        return true;
    });
}

// The conversion's warnings as one text: a note per line, then the rounding.
static std::string profile_notes(const peq_settings::Settings &s, const gchar *path) {
    std::string text;
    for (const peq_settings::Note &n : s.notes) text += (text.empty() ? "" : "\n") + n.text;
    const std::string r = peq_settings::rounding_warning(s);
    if (!r.empty()) text += (text.empty() ? "" : "\n") + std::string("bands-file ") + path + ": " + r;
    return text;
}

// Loads a correction profile (any format the command-line tool reads),
// converted from the cookbook's definitions for the stream's rate (48 kHz
// until caps arrive, then again for the stream's), as the manual bands and
// its preamp as the attenuation; the scene becomes manual. A profile naming
// channels sets the groups of its bands and the routing. The bands can be
// adjusted afterwards like any other.
static void set_bands_file(GstPeq *self, const gchar *path) {
    if (!path || !*path) {
        GST_OBJECT_LOCK(self);
        g_clear_pointer(&self->bands_file, g_free);
        delete profile_of(self);
        self->profile = nullptr;
        accept_setting_locked(self, PENDING_BANDS_FILE);
        GST_OBJECT_UNLOCK(self);
        return;
    }
    std::string text;
    const peq_settings::Status read = peq_settings::read_profile_file(path, text);
    if (!read.ok()) {
        refuse_setting(self, PENDING_BANDS_FILE, "bands-file " + read.error);
        return;
    }
    const peq_settings::ProfileResult parsed = peq_settings::parse_profile(text);
    peq_settings::Settings s;
    GST_OBJECT_LOCK(self);
    if (self->rate > 0) s.samplerate = self->rate;
    GST_OBJECT_UNLOCK(self);
    peq_settings::Status st = parsed.status;
    if (st.ok()) st = peq_settings::apply_profile(s, 0, parsed.profile, path);
    if (!st.ok()) {
        refuse_setting(self, PENDING_BANDS_FILE, std::string("bands-file ") + path + ": " + st.error);
        return;
    }
    const std::string notes = profile_notes(s, path);
    set_num_bands(self, profile_band_count(s));
    GST_OBJECT_LOCK(self);
    write_profile_bands_locked(self, s);
    const gboolean has_preamp = parsed.profile.has_preamp;
    if (has_preamp) {
        self->attenuation = s.attenuation;
        self->attenuation_db = s.attenuation / 10.0;
    }
    self->scene = 0;
    g_free(self->bands_file);
    self->bands_file = g_strdup(path);
    delete profile_of(self);
    self->profile = new peq_settings::Settings(s);
    accept_setting_locked(self, PENDING_BANDS_FILE);
    self->dirty = TRUE;
    const gboolean started = self->started;
    if (!notes.empty() && !started) {
        gchar *all = g_strconcat(self->pending_notes ? self->pending_notes : "",
                                 self->pending_notes ? "\n" : "", notes.c_str(), nullptr);
        g_free(self->pending_notes);
        self->pending_notes = all;
    }
    GST_OBJECT_UNLOCK(self);
    if (!notes.empty()) {
        GST_WARNING_OBJECT(self, "%s", notes.c_str());
        if (started) GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", notes.c_str()), (nullptr));
    }
    if (s.route_covers_all) {
        std::string routing;
        for (int g : s.route) routing += (routing.empty() ? "" : ",") + std::to_string(g);
        set_routing(self, routing.c_str());
        g_object_notify(G_OBJECT(self), "routing");
    }
    g_object_notify_by_pspec(G_OBJECT(self), pspec_scene);
    if (has_preamp) g_object_notify_by_pspec(G_OBJECT(self), pspec_attenuation);
    g_object_notify_by_pspec(G_OBJECT(self), pspec_num_bands);
}

// On caps: the bands-file's bands converted for the stream's rate, unless the
// user has changed them since.
static void convert_profile_for_rate_locked(GstPeq *self, int rate) {
    self->rate = rate;
    peq_settings::Settings *p = profile_of(self);
    if (!p || p->samplerate == rate) return;
    const bool untouched = for_profile_bands_locked(self, *p, [](GstPeqBand *band, const peq_settings::Band &b, int g) {
        return band->freq == b.fc / 10.0 && band->gain == b.gain / 10.0 && band->q == b.q / 10.0 &&
               band->type == static_cast<GstPeqBandType>(b.type) && band->group == static_cast<guint>(g);
    });
    peq_settings::Settings next = *p;
    if (!untouched || !peq_settings::set_samplerate(next, rate).ok()) {
        GST_INFO_OBJECT(self, "bands-file bands changed since loading: not converted again for %d Hz", rate);
        return;
    }
    write_profile_bands_locked(self, next);
    *p = next;
    self->dirty = TRUE;
    GST_INFO_OBJECT(self, "bands-file converted for %d Hz", rate);
}

static void gst_peq_set_property(GObject *object, guint prop_id, const GValue *value,
                                 GParamSpec *pspec) {
    GstPeq *self = GST_PEQ(object);
    switch (prop_id) {
    case PROP_SCENE:
        GST_OBJECT_LOCK(self);
        self->scene = g_value_get_enum(value);
        self->dirty = TRUE;
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_ATTENUATION: {
        // The library resolves the attenuation in 0.5 dB steps: round to the
        // nearest one, as the command-line tool does.
        peq_settings::Settings s;
        const gdouble db = g_value_get_double(value);
        peq_settings::set_attenuation_db(s, db);
        GST_OBJECT_LOCK(self);
        self->attenuation_db = db;
        self->attenuation = s.attenuation;
        self->dirty = TRUE;
        GST_OBJECT_UNLOCK(self);
        break;
    }
    case PROP_BANDS_PER_FRAME:
        GST_OBJECT_LOCK(self);
        self->budget = g_value_get_int(value);
        self->dirty = TRUE;
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_ENABLE_MASK:
        GST_OBJECT_LOCK(self);
        self->enable_mask = g_value_get_uint(value);
        self->dirty = TRUE;
        GST_OBJECT_UNLOCK(self);
        break;
    case PROP_ROUTING: set_routing(self, g_value_get_string(value)); break;
    // Changes of the children run one at a time: two at once could free a
    // band the other just added, or index past the other's shrink.
    case PROP_NUM_BANDS:
        g_rec_mutex_lock(&self->layout_lock);
        set_num_bands(self, g_value_get_uint(value));
        g_rec_mutex_unlock(&self->layout_lock);
        break;
    case PROP_GROUP_BANDS:
        g_rec_mutex_lock(&self->layout_lock);
        set_group_bands(self, g_value_get_string(value));
        g_rec_mutex_unlock(&self->layout_lock);
        break;
    case PROP_BANDS_FILE:
        g_rec_mutex_lock(&self->layout_lock);
        set_bands_file(self, g_value_get_string(value));
        g_rec_mutex_unlock(&self->layout_lock);
        break;
    case PROP_PRECISION:
        GST_OBJECT_LOCK(self);
        self->precision = g_value_get_enum(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
}

static void gst_peq_get_property(GObject *object, guint prop_id, GValue *value,
                                 GParamSpec *pspec) {
    GstPeq *self = GST_PEQ(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
    case PROP_SCENE: g_value_set_enum(value, self->scene); break;
    case PROP_ATTENUATION: g_value_set_double(value, self->attenuation_db); break;
    case PROP_BANDS_PER_FRAME: g_value_set_int(value, self->budget); break;
    case PROP_ENABLE_MASK: g_value_set_uint(value, self->enable_mask); break;
    case PROP_ROUTING: g_value_set_string(value, self->routing); break;
    case PROP_NUM_BANDS: g_value_set_uint(value, self->bands->len); break;
    case PROP_GROUP_BANDS: g_value_take_string(value, get_group_bands_locked(self)); break;
    case PROP_BANDS_FILE: g_value_set_string(value, self->bands_file); break;
    case PROP_RECALCULATING: g_value_set_boolean(value, self->recalculating); break;
    case PROP_PRECISION: g_value_set_enum(value, self->precision); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// Rebuilds the equaliser fields of the list from the properties for a stream
// of `channels` channels. Used groups are packed to the front, as the library
// takes only leading groups; the routing follows them.
static void build_list_locked(GstPeq *self, int channels) {
    peq_settings::Settings s;
    s.scene = self->scene;
    s.attenuation = self->attenuation;
    s.budget = self->budget;
    for (guint c = 0; c < self->n_route && c < static_cast<guint>(channels); ++c) {
        s.route.push_back(self->route[c]);
    }
    if (self->scene == 0) {
        for (guint i = 0; i < self->bands->len; ++i) {
            GstPeqBand *band = static_cast<GstPeqBand *>(g_ptr_array_index(self->bands, i));
            std::vector<peq_settings::Band> &group = s.groups[band->group];
            if (group.size() == GST_PEQ_BANDS_PER_GROUP) {
                GST_WARNING_OBJECT(self, "band%u: group %u already has 10 bands; band ignored", i,
                                   band->group);
                continue;
            }
            peq_settings::Band b;
            const std::string what = "band" + std::to_string(i);
            const peq_settings::Status st = peq_settings::make_band(
                s, what, static_cast<peq_settings::BandType>(band->type), band->freq, band->gain,
                band->q, b);
            if (!st.ok()) {
                GST_WARNING_OBJECT(self, "%s; band ignored", st.error.c_str());
                continue;
            }
            group.push_back(b);
        }
    }
    const peq_settings::Status st = peq_settings::fill_list(s, channels, self->list);
    if (!st.ok()) GST_ERROR_OBJECT(self, "%s", st.error.c_str());
    self->list.peqenablemask =
        static_cast<PEQ_I32>(self->enable_mask & ((1u << channels) - 1u));
}

// ---- the instance ---------------------------------------------------------

static void free_instance(GstPeq *self) {
    g_clear_pointer(&self->block, g_aligned_free);
    std::memset(&self->config, 0, sizeof self->config);
    self->inst_channels = 0;
}

static gboolean gst_peq_setup(GstAudioFilter *filter, const GstAudioInfo *info) {
    GstPeq *self = GST_PEQ(filter);
    int bits = 0;
    switch (GST_AUDIO_INFO_FORMAT(info)) {
    case GST_AUDIO_FORMAT_S16LE: bits = 16; break;
    case GST_AUDIO_FORMAT_S32LE: bits = 32; break;
    default:
        GST_ERROR_OBJECT(self, "format %s is neither S16LE nor S32LE",
                         GST_AUDIO_INFO_NAME(info));
        return FALSE;
    }
    const int channels = GST_AUDIO_INFO_CHANNELS(info);
    if (channels < 1 || channels > GST_PEQ_MAX_CHANNELS) {
        GST_ERROR_OBJECT(self, "%d channels: the equaliser takes 1..8", channels);
        return FALSE;
    }
    const gboolean block_layout = GST_AUDIO_INFO_LAYOUT(info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;

    if (!self->block) {
        // The block of the precision extension, so that either mode can run.
        if (peq_precise_query_mem(&self->config) != PEQ_OK) {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr), ("memory query refused"));
            return FALSE;
        }
        const gsize size = static_cast<gsize>(self->config.peq_mem_info.mem_info_sub[0].peq_size);
        self->block = g_aligned_alloc0(1, size, 16);
        self->config.peq_mem_info.mem_info_sub[0].app_base_ptr = self->block;
        self->inst_channels = 0;  // not initialised yet
    }
    // The filter memories belong to a channel layout and sample width: a new
    // format starts the instance afresh. A new rate alone keeps it: the
    // library redesigns every band when the frame's rate changes.
    if (self->inst_channels != channels || self->inst_bits != bits ||
        self->inst_block_layout != block_layout) {
        if (peq_ppp_init(&self->config) != PEQ_OK) {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr), ("instance initialisation refused"));
            free_instance(self);
            return FALSE;
        }
        GST_INFO_OBJECT(self, "instance initialised: %d channels, %d bits, %s", channels, bits,
                        block_layout ? "non-interleaved" : "interleaved");
        self->inst_channels = channels;
        self->inst_bits = bits;
        self->inst_precision = PEQ_PRECISION_EXACT;
        self->inst_block_layout = block_layout;
    } else {
        GST_INFO_OBJECT(self, "same format at %d Hz: the library redesigns at the next buffer",
                        GST_AUDIO_INFO_RATE(info));
    }
    GST_OBJECT_LOCK(self);
    self->dirty = TRUE;  // the channel count may have changed
    convert_profile_for_rate_locked(self, GST_AUDIO_INFO_RATE(info));
    GST_OBJECT_UNLOCK(self);
    self->prime_due = TRUE;
    return TRUE;
}

static gboolean gst_peq_start(GstBaseTransform *trans) {
    GstPeq *self = GST_PEQ(trans);
    std::string error;
    GST_OBJECT_LOCK(self);
    for (gchar *&pending : self->pending_error) {
        if (pending && error.empty()) error = pending;
    }
    if (error.empty()) self->started = TRUE;
    gchar *notes = self->pending_notes;
    self->pending_notes = nullptr;
    GST_OBJECT_UNLOCK(self);
    if (!error.empty()) {
        g_free(notes);
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    if (notes) GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", notes), (nullptr));
    g_free(notes);
    return TRUE;
}

static gboolean gst_peq_stop(GstBaseTransform *trans) {
    GstPeq *self = GST_PEQ(trans);
    free_instance(self);
    g_clear_pointer(&self->scratch, g_free);
    self->scratch_size = 0;
    GST_OBJECT_LOCK(self);
    self->started = FALSE;
    self->recalculating = FALSE;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// Controlled properties (GstController) of the element and its bands.
static void gst_peq_before_transform(GstBaseTransform *trans, GstBuffer *buf) {
    const GstClockTime ts = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME,
                                                       GST_BUFFER_TIMESTAMP(buf));
    if (!GST_CLOCK_TIME_IS_VALID(ts)) return;
    GstPeq *self = GST_PEQ(trans);
    gst_object_sync_values(GST_OBJECT(self), ts);
    std::vector<GstObject *> bands;
    GST_OBJECT_LOCK(self);
    for (guint i = 0; i < self->bands->len; ++i) {
        bands.push_back(GST_OBJECT(gst_object_ref(g_ptr_array_index(self->bands, i))));
    }
    GST_OBJECT_UNLOCK(self);
    for (GstObject *band : bands) {
        gst_object_sync_values(band, ts);
        gst_object_unref(band);
    }
}

static guint8 *scratch(GstPeq *self, gsize size) {
    if (self->scratch_size < size) {
        g_free(self->scratch);
        self->scratch = static_cast<guint8 *>(g_malloc(size));
        self->scratch_size = size;
    }
    return self->scratch;
}

// ---- one buffer: the steps of transform_ip ---------------------------------

// One buffer as the library's frame: one contiguous block of channels x
// samples in the library's layout, the mapped buffer itself or a copy.
struct Frame {
    GstAudioBuffer abuf;
    gboolean mapped = FALSE;
    void *data = nullptr;
    gboolean copied = FALSE;
    gsize samples = 0;
    gsize plane_bytes = 0;  // bytes of one plane: one channel, or all of them interleaved
    GstAudioInfo tight_info;
};

// Rebuilds the parameter list when a property changed since the last buffer.
static void sync_list(GstPeq *self, int channels) {
    GST_OBJECT_LOCK(self);
    if (self->dirty) {
        build_list_locked(self, channels);
        self->dirty = FALSE;
        self->prime_due = TRUE;
    }
    const gint precision = self->precision;
    GST_OBJECT_UNLOCK(self);
    if (precision != self->inst_precision &&
        peq_set_precision(&self->config, precision) == PEQ_OK) {
        self->inst_precision = precision;
    }
}

// Maps a non-empty buffer. A non-interleaved buffer without GstAudioMeta is
// taken as planes back to back, as before the meta existed.
static gboolean frame_map(GstPeq *self, GstBuffer *buf, const GstAudioInfo *info,
                          gboolean block_layout, Frame &f) {
    if (block_layout && !gst_buffer_get_audio_meta(buf)) {
        f.tight_info = *info;
        GST_AUDIO_INFO_LAYOUT(&f.tight_info) = GST_AUDIO_LAYOUT_INTERLEAVED;
        info = &f.tight_info;
    }
    if (!gst_audio_buffer_map(&f.abuf, info, buf, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr), ("cannot map the buffer"));
        return FALSE;
    }
    f.mapped = TRUE;
    f.samples = f.abuf.n_samples;
    f.data = f.abuf.planes[0];
    return TRUE;
}

// True when the planes lie back to back from a sample-aligned start.
static gboolean frame_contiguous(const Frame &f, gsize bps) {
    gboolean contiguous = reinterpret_cast<guintptr>(f.data) % bps == 0;
    for (int c = 1; c < f.abuf.n_planes; ++c) {
        contiguous = contiguous && f.abuf.planes[c] ==
            static_cast<guint8 *>(f.abuf.planes[0]) + static_cast<gsize>(c) * f.samples * bps;
    }
    return contiguous;
}

// The planes copied back to back into the element's scratch block.
static void frame_to_scratch(GstPeq *self, Frame &f, gsize bps, int channels) {
    f.copied = TRUE;
    guint8 *dst = scratch(self, f.samples * bps * static_cast<gsize>(channels));
    for (int p = 0; p < f.abuf.n_planes; ++p) {
        std::memcpy(dst + static_cast<gsize>(p) * f.plane_bytes, f.abuf.planes[p], f.plane_bytes);
    }
    f.data = dst;
}

static void frame_copy_back(const Frame &f) {
    const guint8 *src = static_cast<const guint8 *>(f.data);
    for (int p = 0; p < f.abuf.n_planes; ++p) {
        std::memcpy(f.abuf.planes[p], src + static_cast<gsize>(p) * f.plane_bytes, f.plane_bytes);
    }
}

static void frame_unmap(Frame &f) {
    if (f.mapped) gst_audio_buffer_unmap(&f.abuf);
    f.mapped = FALSE;
}

// The stream fields of the list for this frame, then the frame call, in place.
static PEQ_RET_TYPE run_frame(GstPeq *self, const Frame &f, const GstAudioInfo *info, gsize bps,
                              gboolean block_layout) {
    PPP_INPUTPARA &in = self->list.ppp_inputpara;
    in.iptr = f.data;
    in.optr = f.data;  // the library reads each sample before it writes it
    in.inputsamples = static_cast<int32_t>(f.samples);
    in.outputsamples = static_cast<int32_t>(f.samples);
    in.bitwidth = static_cast<int32_t>(bps * 8);
    in.blockmode = block_layout ? PPP_BLOCK : PPP_INTERLEAVE;
    in.decodertype = DecoderTypePCM;
    in.channelmask = 0;  // only carried through by the library
    in.samplerate = GST_AUDIO_INFO_RATE(info);
    for (int32_t &v : in.VOR) v = 0;
    // The hosts' priming rule: after new caps or new settings, the library
    // designs on frames of 0 samples before this buffer, so the buffer is
    // equalised, as `peq process` equalises its first frame.
    if (self->prime_due) {
        self->prime_due = FALSE;
        const PEQ_HOST_PRIME_RESULT r = peq_host_prime(&self->config, &self->list, &self->info);
        if (r.ret != PEQ_OK) return r.ret;
        if (r.pending) {
            GST_WARNING_OBJECT(self, "coefficients still pending after %d frames of 0 samples", r.frames);
        } else {
            GST_DEBUG_OBJECT(self, "designed before the buffer on %d frames of 0 samples", r.frames);
        }
    }
    return peq_ppp_frame(&self->config, &self->list, &self->info);
}

// A frame that designed coefficients passed unfiltered: the library then
// lowers the volume registers of the enabled channels below what we sent.
// Fills `offsets` (a GST_TYPE_ARRAY of ints, one per channel) and returns
// whether an enabled channel's register was lowered.
static gboolean register_offsets(GstPeq *self, int channels, GValue *offsets) {
    const PPP_INPUTPARA &in = self->list.ppp_inputpara;
    gboolean lowered = FALSE;
    g_value_init(offsets, GST_TYPE_ARRAY);
    for (int c = 0; c < channels; ++c) {
        const gint offset = self->info.ppp_info.VOR[c] - in.VOR[c];
        if (((self->list.peqenablemask >> c) & 1) && offset != 0) lowered = TRUE;
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_INT);
        g_value_set_int(&v, offset);
        gst_value_array_append_and_take_value(offsets, &v);
    }
    return lowered;
}

// The "peq-recalculating" element message; takes `offsets`.
static void post_recalculating(GstPeq *self, GstBaseTransform *trans, GstBuffer *buf,
                               gsize samples, GValue *offsets) {
    GstStructure *s = gst_structure_new("peq-recalculating",
        "timestamp", G_TYPE_UINT64, static_cast<guint64>(GST_BUFFER_PTS(buf)),
        "running-time", G_TYPE_UINT64,
        static_cast<guint64>(gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME,
                                                         GST_BUFFER_PTS(buf))),
        "samples", G_TYPE_INT, static_cast<gint>(samples), nullptr);
    gst_structure_take_value(s, "offsets", offsets);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// The recalculating property follows the last frame; notified when it changes.
static void notify_recalculating(GstPeq *self, gboolean lowered) {
    GST_OBJECT_LOCK(self);
    const gboolean changed = self->recalculating != lowered;
    self->recalculating = lowered;
    GST_OBJECT_UNLOCK(self);
    if (changed) g_object_notify_by_pspec(G_OBJECT(self), pspec_recalculating);
}

static GstFlowReturn gst_peq_transform_ip(GstBaseTransform *trans, GstBuffer *buf) {
    GstPeq *self = GST_PEQ(trans);
    const GstAudioInfo *info = &GST_AUDIO_FILTER(trans)->info;
    const int channels = GST_AUDIO_INFO_CHANNELS(info);
    const gsize bps = static_cast<gsize>(GST_AUDIO_INFO_BPS(info));
    const gboolean block_layout = GST_AUDIO_INFO_LAYOUT(info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    if (!self->block || self->inst_channels != channels) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("buffer before caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    sync_list(self, channels);

    Frame f;
    if (gst_buffer_get_size(buf) > 0) {
        if (!frame_map(self, buf, info, block_layout, f)) return GST_FLOW_ERROR;
        f.plane_bytes = f.samples * bps * static_cast<gsize>(channels / f.abuf.n_planes);
        if (!frame_contiguous(f, bps)) frame_to_scratch(self, f, bps, channels);
    }
    if (f.samples > static_cast<gsize>(G_MAXINT32 / GST_PEQ_MAX_CHANNELS)) {
        frame_unmap(f);
        GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr),
                          ("buffer of %" G_GSIZE_FORMAT " samples is too large", f.samples));
        return GST_FLOW_ERROR;
    }

    const PEQ_RET_TYPE ret = run_frame(self, f, info, bps, block_layout);
    if (f.copied && ret == PEQ_OK) frame_copy_back(f);
    frame_unmap(f);
    if (ret != PEQ_OK) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr),
                          ("the equaliser refused the frame (code %d)", static_cast<int>(ret)));
        return GST_FLOW_ERROR;
    }

    GValue offsets = G_VALUE_INIT;
    const gboolean lowered = register_offsets(self, channels, &offsets);
    if (lowered) {
        post_recalculating(self, trans, buf, f.samples, &offsets);
    } else {
        g_value_unset(&offsets);
    }
    notify_recalculating(self, lowered);
    return GST_FLOW_OK;
}

// ---- GObject ---------------------------------------------------------------

static void gst_peq_dispose(GObject *object) {
    GstPeq *self = GST_PEQ(object);
    if (self->bands) set_num_bands(self, 0);
    G_OBJECT_CLASS(gst_peq_parent_class)->dispose(object);
}

static void gst_peq_finalize(GObject *object) {
    GstPeq *self = GST_PEQ(object);
    free_instance(self);
    g_free(self->scratch);
    g_ptr_array_unref(self->bands);
    g_free(self->routing);
    g_free(self->bands_file);
    for (gchar *pending : self->pending_error) g_free(pending);
    g_free(self->pending_notes);
    delete profile_of(self);
    g_rec_mutex_clear(&self->layout_lock);
    G_OBJECT_CLASS(gst_peq_parent_class)->finalize(object);
}

static void gst_peq_class_init(GstPeqClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstAudioFilterClass *filter_class = GST_AUDIO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(gst_peq_debug, "peq", 0, "fixed-point parametric equaliser");

    gobject_class->set_property = gst_peq_set_property;
    gobject_class->get_property = gst_peq_get_property;
    gobject_class->dispose = gst_peq_dispose;
    gobject_class->finalize = gst_peq_finalize;

    pspec_scene = g_param_spec_enum("scene", "Scene",
        "Built-in scene (1..22), or manual for the bands band0.. of num-bands; a new scene is "
        "designed before the next buffer",
        GST_TYPE_PEQ_SCENE, 0, kPlayingFlags);
    g_object_class_install_property(gobject_class, PROP_SCENE, pspec_scene);
    pspec_attenuation = g_param_spec_double("attenuation", "Attenuation",
        "Level applied to the whole signal in dB, -20..+20, rounded to 0.5 dB steps",
        -20.0, 20.0, 0.0, kControllableFlags);
    g_object_class_install_property(gobject_class, PROP_ATTENUATION, pspec_attenuation);
    g_object_class_install_property(gobject_class, PROP_BANDS_PER_FRAME,
        g_param_spec_int("bands-per-frame", "Bands per frame",
            "Design budget: most bands whose coefficients are designed per library frame during "
            "a redesign (new scene, new layout, new rate); the element designs before the next "
            "buffer on frames of 0 samples, so buffers are not passed unfiltered",
            1, GST_PEQ_MAX_BANDS, kDefaultBudget, kPlayingFlags));
    g_object_class_install_property(gobject_class, PROP_ENABLE_MASK,
        g_param_spec_uint("enable-mask", "Enable mask",
            "Channels equalised: bit i set equalises channel i (0x01 the first channel); "
            "disabled channels are only attenuated",
            0, kAllChannels, kAllChannels, kPlayingFlags));
    g_object_class_install_property(gobject_class, PROP_ROUTING,
        g_param_spec_string("routing", "Routing",
            "Filter group 0..7 of each channel in buffer order, comma-separated, e.g. \"0,1\" "
            "for left on group 0 and right on group 1; missing channels use group 0; "
            "scenes use group 0 for all", "", kPlayingFlags));
    pspec_num_bands = g_param_spec_uint("num-bands", "Number of bands",
        "Number of manual bands, the children band0..band<n-1> (set it before their "
        "properties): bandN::freq centre or corner in Hz 0.1..200000 (default 1000), "
        "bandN::gain dB -30..+30 (default 0), bandN::q 0.1..100 (default 0.7, peak only), "
        "bandN::type peak, low-shelf or high-shelf (default peak), bandN::group 0..7 "
        "(default 0)",
        0, GST_PEQ_MAX_BANDS, 0, kPlayingFlags);
    g_object_class_install_property(gobject_class, PROP_NUM_BANDS, pspec_num_bands);
    g_object_class_install_property(gobject_class, PROP_GROUP_BANDS,
        g_param_spec_string("group-bands", "Bands per group",
            "Number of bands in each filter group, comma-separated, each 0..10, e.g. \"3,2\": "
            "setting it makes band0..band2 group 0 and band3..band4 group 1; reading it gives "
            "the counts of all eight groups", "0,0,0,0,0,0,0,0", kPlayingFlags));
    g_object_class_install_property(gobject_class, PROP_BANDS_FILE,
        g_param_spec_string("bands-file", "Bands file",
            "Headphone-correction profile (Preamp: -6 dB / Filter 1: ON PK Fc 100 Hz Gain 3 dB "
            "Q 1.4 lines): loaded as the manual bands in group 0, its preamp as the "
            "attenuation, scene manual", nullptr, kPlayingFlags));
    pspec_recalculating = g_param_spec_boolean("recalculating", "Recalculating",
        "TRUE while buffers pass unfiltered because coefficients are being designed; each such "
        "buffer also posts a \"peq-recalculating\" element message with the volume-register "
        "offsets of its channels", FALSE,
        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(gobject_class, PROP_RECALCULATING, pspec_recalculating);
    g_object_class_install_property(gobject_class, PROP_PRECISION,
        g_param_spec_enum("precision", "Precision",
            "Arithmetic of the signal path: exact (the bit-exact one of firmware and reference "
            "vectors) or precise (unbiased, for listening: no DC shift, noise at the output's own "
            "rounding); applies from the next buffer on, keeping the filter memories",
            GST_TYPE_PEQ_PRECISION, PEQ_PRECISION_EXACT, kPlayingFlags));

    gst_element_class_set_static_metadata(element_class, "Parametric equaliser",
        "Filter/Effect/Audio",
        "Fixed-point parametric equaliser: 22 scenes or up to 8 groups of 10 peak and shelf "
        "bands, with attenuation", "peq developers");

    GstCaps *caps = gst_caps_from_string(
        "audio/x-raw, format = (string) { S16LE, S32LE }, rate = (int) [ 1, MAX ], "
        "channels = (int) [ 1, 8 ], layout = (string) { interleaved, non-interleaved }");
    gst_audio_filter_class_add_pad_templates(filter_class, caps);
    gst_caps_unref(caps);

    trans_class->start = gst_peq_start;
    trans_class->stop = gst_peq_stop;
    trans_class->before_transform = gst_peq_before_transform;
    trans_class->transform_ip = gst_peq_transform_ip;
    trans_class->transform_ip_on_passthrough = FALSE;
    filter_class->setup = gst_peq_setup;

    gst_type_mark_as_plugin_api(GST_TYPE_PEQ_SCENE, static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(GST_TYPE_PEQ_BAND, static_cast<GstPluginAPIFlags>(0));
}

// A stream the element cannot take, named on the bus: without this, caps
// that the template refuses end the pipeline with only upstream's "Internal
// data stream error". The probe sees the caps event before the pad refuses it.
static GstPadProbeReturn check_caps_probe(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstPeq *self = GST_PEQ(data);
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *st = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    gint channels = 0;
    const gchar *format = st ? gst_structure_get_string(st, "format") : nullptr;
    // A sticky caps event may be sent again: one error per stream.
    gchar *text = caps ? gst_caps_to_string(caps) : nullptr;
    const bool again = text && g_strcmp0(static_cast<const gchar *>(g_object_get_data(G_OBJECT(self), "peq-refused-caps")), text) == 0;
    if (again) {
        g_free(text);
        return GST_PAD_PROBE_OK;
    }
    g_object_set_data_full(G_OBJECT(self), "peq-refused-caps", text, g_free);
    if (st && gst_structure_get_int(st, "channels", &channels) &&
        (channels < 1 || channels > GST_PEQ_MAX_CHANNELS)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("the equaliser takes 1 to %d channels, the stream has %d (mix it down "
                           "first, e.g. with audioconvert mix-matrix)", GST_PEQ_MAX_CHANNELS, channels),
                          ("caps %" GST_PTR_FORMAT, caps));
    } else if (format && g_strcmp0(format, "S16LE") != 0 && g_strcmp0(format, "S32LE") != 0) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("the equaliser takes S16LE or S32LE samples, the stream has %s (put "
                           "audioconvert before it)", format),
                          ("caps %" GST_PTR_FORMAT, caps));
    }
    return GST_PAD_PROBE_OK;
}

static void gst_peq_init(GstPeq *self) {
    gst_pad_add_probe(GST_BASE_TRANSFORM_SINK_PAD(self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      check_caps_probe, self, nullptr);
    self->scene = 0;
    self->budget = kDefaultBudget;
    self->enable_mask = kAllChannels;
    self->routing = g_strdup("");
    self->bands = g_ptr_array_new();
    g_rec_mutex_init(&self->layout_lock);
    self->dirty = TRUE;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

// ---- GstChildProxy: band0, band1, ... ---------------------------------------

static GObject *gst_peq_child_by_index(GstChildProxy *proxy, guint index) {
    GstPeq *self = GST_PEQ(proxy);
    GObject *child = nullptr;
    GST_OBJECT_LOCK(self);
    if (index < self->bands->len) child = G_OBJECT(gst_object_ref(g_ptr_array_index(self->bands, index)));
    GST_OBJECT_UNLOCK(self);
    return child;
}

static guint gst_peq_children_count(GstChildProxy *proxy) {
    GstPeq *self = GST_PEQ(proxy);
    GST_OBJECT_LOCK(self);
    const guint n = self->bands->len;
    GST_OBJECT_UNLOCK(self);
    return n;
}

// `band<N>::prop` names band N: a band beyond num-bands creates the bands up
// to it (as num-bands N+1 would), so that `band0::freq=..` alone works in a
// pipeline description; band80 and beyond do not exist and are refused.
static GObject *gst_peq_child_by_name(GstChildProxy *proxy, const gchar *name) {
    GstPeq *self = GST_PEQ(proxy);
    guint64 index = 0;
    if (!name || !g_str_has_prefix(name, "band") ||
        !g_ascii_string_to_unsigned(name + 4, 10, 0, G_MAXUINT32, &index, nullptr)) {
        return nullptr;
    }
    if (index >= GST_PEQ_MAX_BANDS) {
        refuse_setting(self, PENDING_CHILD,
                       std::string(name) + ": no such band; the element has band0..band" +
                           std::to_string(GST_PEQ_MAX_BANDS - 1) + " (num-bands up to " +
                           std::to_string(GST_PEQ_MAX_BANDS) + ")");
        return nullptr;
    }
    // Growing the children is a change of them: one at a time (layout_lock).
    g_rec_mutex_lock(&self->layout_lock);
    GST_OBJECT_LOCK(self);
    const guint count = self->bands->len;
    GST_OBJECT_UNLOCK(self);
    if (index >= count) {
        GST_INFO_OBJECT(self, "%s: creating bands %u..%u", name, count, static_cast<guint>(index));
        set_num_bands(self, static_cast<guint>(index) + 1);
    }
    g_rec_mutex_unlock(&self->layout_lock);
    if (index >= count) g_object_notify_by_pspec(G_OBJECT(self), pspec_num_bands);
    return gst_peq_child_by_index(proxy, static_cast<guint>(index));
}

static void gst_peq_child_proxy_init(gpointer g_iface, gpointer) {
    auto *iface = static_cast<GstChildProxyInterface *>(g_iface);
    iface->get_child_by_name = gst_peq_child_by_name;
    iface->get_child_by_index = gst_peq_child_by_index;
    iface->get_children_count = gst_peq_children_count;
}

// ---- GstPreset: the 22 scenes, read-only, and the user's own presets --------

static gchar **gst_peq_get_preset_names(GstPreset *preset) {
    gchar **user = default_preset.get_preset_names(preset);
    GPtrArray *names = g_ptr_array_new();
    for (int i = 1; i <= kScenes; ++i) g_ptr_array_add(names, g_strdup(kSceneValues[i].value_nick));
    for (gchar **n = user; n && *n; ++n) {
        if (!scene_by_nick(*n)) g_ptr_array_add(names, g_strdup(*n));
    }
    g_strfreev(user);
    g_ptr_array_add(names, nullptr);
    return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}

// What a user preset stores: the settings, then every band (num-bands first,
// so that loading creates the bands before setting them).
static gchar **gst_peq_get_property_names(GstPreset *preset) {
    GstPeq *self = GST_PEQ(preset);
    GPtrArray *names = g_ptr_array_new();
    for (const char *n : {"scene", "attenuation", "bands-per-frame", "enable-mask", "routing",
                          "precision", "num-bands"}) {
        g_ptr_array_add(names, g_strdup(n));
    }
    const guint count = gst_peq_children_count(GST_CHILD_PROXY(self));
    for (guint i = 0; i < count; ++i) {
        for (const char *p : {"freq", "gain", "q", "type", "group"}) {
            g_ptr_array_add(names, g_strdup_printf("band%u::%s", i, p));
        }
    }
    g_ptr_array_add(names, nullptr);
    return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}

static gboolean gst_peq_load_preset(GstPreset *preset, const gchar *name) {
    const int scene = scene_by_nick(name);
    if (scene) {
        g_object_set(preset, "scene", scene, nullptr);
        return TRUE;
    }
    // The property names depend on num-bands, which the preset itself sets:
    // the first load creates the bands, the second sets them.
    return default_preset.load_preset(preset, name) && default_preset.load_preset(preset, name);
}

static gboolean gst_peq_save_preset(GstPreset *preset, const gchar *name) {
    if (scene_by_nick(name)) return FALSE;  // the scenes are built in
    return default_preset.save_preset(preset, name);
}

static gboolean gst_peq_rename_preset(GstPreset *preset, const gchar *old_name,
                                      const gchar *new_name) {
    if (scene_by_nick(old_name) || scene_by_nick(new_name)) return FALSE;
    return default_preset.rename_preset(preset, old_name, new_name);
}

static gboolean gst_peq_delete_preset(GstPreset *preset, const gchar *name) {
    if (scene_by_nick(name)) return FALSE;
    return default_preset.delete_preset(preset, name);
}

static gboolean gst_peq_set_meta(GstPreset *preset, const gchar *name, const gchar *tag,
                                 const gchar *value) {
    if (scene_by_nick(name)) return FALSE;
    return default_preset.set_meta(preset, name, tag, value);
}

static gboolean gst_peq_get_meta(GstPreset *preset, const gchar *name, const gchar *tag,
                                 gchar **value) {
    const int scene = scene_by_nick(name);
    if (scene) {
        if (g_strcmp0(tag, "comment") == 0) {
            *value = g_strdup_printf("Built-in scene %d: %s", scene, kSceneValues[scene].value_name);
            return TRUE;
        }
        *value = nullptr;
        return FALSE;
    }
    return default_preset.get_meta(preset, name, tag, value);
}

static void gst_peq_preset_init(gpointer g_iface, gpointer) {
    auto *iface = static_cast<GstPresetInterface *>(g_iface);
    default_preset = *iface;  // filled with GstPreset's defaults before this call
    iface->get_preset_names = gst_peq_get_preset_names;
    iface->get_property_names = gst_peq_get_property_names;
    iface->load_preset = gst_peq_load_preset;
    iface->save_preset = gst_peq_save_preset;
    iface->rename_preset = gst_peq_rename_preset;
    iface->delete_preset = gst_peq_delete_preset;
    iface->set_meta = gst_peq_set_meta;
    iface->get_meta = gst_peq_get_meta;
}
