// gstpeq.h - the `peq` element: the parametric equaliser as a GstAudioFilter,
// and its manual-mode bands as GstChildProxy children (GstPeqBand).
//
// The element is a thin host of the library: it owns one instance (the
// configuration record and the aligned block), turns its properties into the
// parameter list of each frame and calls peq_ppp_frame once per buffer. All
// signal processing, scene handling and coefficient scheduling is the
// library's.
#ifndef PEQ_GST_GSTPEQ_H
#define PEQ_GST_GSTPEQ_H

#include <gst/audio/gstaudiofilter.h>
#include <gst/gst.h>

#include "peq_ppp_interface.h"

G_BEGIN_DECLS

// ---- one band of the manual mode -------------------------------------------

#define GST_TYPE_PEQ_BAND (gst_peq_band_get_type())
G_DECLARE_FINAL_TYPE(GstPeqBand, gst_peq_band, GST, PEQ_BAND, GstObject)

// The library's FilterType values.
typedef enum {
    GST_PEQ_BAND_PEAK = 0,
    GST_PEQ_BAND_LOW_SHELF = 1,
    GST_PEQ_BAND_HIGH_SHELF = 2,
} GstPeqBandType;
#define GST_TYPE_PEQ_BAND_TYPE (gst_peq_band_type_get_type())
GType gst_peq_band_type_get_type(void);

// Band values in the user's units. Guarded by the parent element's object
// lock (the band is created with the element as its parent).
struct _GstPeqBand {
    GstObject parent;
    gdouble freq;  // Hz
    gdouble gain;  // dB, negative cuts
    gdouble q;     // quality factor; shelves ignore it
    GstPeqBandType type;
    guint group;   // filter group 0..7
};

GstPeqBand *gst_peq_band_new(guint index);

// ---- the element -------------------------------------------------------------

#define GST_TYPE_PEQ (gst_peq_get_type())
G_DECLARE_FINAL_TYPE(GstPeq, gst_peq, GST, PEQ, GstAudioFilter)

#define GST_TYPE_PEQ_SCENE (gst_peq_scene_get_type())
GType gst_peq_scene_get_type(void);

#define GST_TYPE_PEQ_PRECISION (gst_peq_precision_get_type())
GType gst_peq_precision_get_type(void);

enum {
    GST_PEQ_GROUPS = 8,           // filter groups of the library
    GST_PEQ_BANDS_PER_GROUP = 10, // BANDSINGRP
    GST_PEQ_MAX_BANDS = 80,
    GST_PEQ_MAX_CHANNELS = 8,     // NPCMCHANS
};

struct _GstPeq {
    GstAudioFilter parent;

    // Properties, guarded by the object lock. `dirty` asks the streaming
    // thread to rebuild the equaliser fields of the list before the next frame.
    gint scene;                 // 0 manual, 1..22 a built-in scene
    gdouble attenuation_db;     // as set
    gint32 attenuation;         // 0.1 dB, on the library's 0.5 dB steps
    gint budget;                // bands designed per frame
    guint enable_mask;          // bit i: channel i equalised
    gchar *routing;             // "0,1,1": group of each channel
    gint route[GST_PEQ_MAX_CHANNELS];
    guint n_route;
    GPtrArray *bands;           // GstPeqBand *, children band0..
    GRecMutex layout_lock;      // held over a whole change of the children (num-bands,
                                // group-bands, bands-file), which drops the object
                                // lock between steps; recursive for child signals
    gchar *bands_file;
    gchar *pending_error[4];    // settings refused before start (routing, group-bands,
                                // bands-file, band children), reported by start()
    gchar *pending_notes;       // bands-file warnings given before start, posted by start()
    gpointer profile;           // the bands-file as converted (peq_settings::Settings),
                                // converted again for the stream's rate
    gint rate;                  // the stream's rate, 0 before caps
    gboolean started;
    gboolean dirty;
    gboolean recalculating;     // the last frame passed unfiltered
    gint precision;             // PEQ_PRECISION_EXACT or _PRECISE (peq_precise.h)

    // Streaming-thread state: the instance and the frame's records.
    PEQ_PPP_Config config;      // must not move while the instance lives
    void *block;                // the instance, 16-byte aligned
    gint inst_channels;         // format the instance was initialised for
    gint inst_bits;
    gboolean inst_block_layout;
    gint inst_precision;        // the instance's arithmetic (exact after peq_ppp_init)
    PEQ_PL list;
    PEQ_INFO info;
    gboolean prime_due;         // new caps or settings: design before the next frame
    guint8 *scratch;            // contiguous copy of non-contiguous planes
    gsize scratch_size;
};

G_END_DECLS

// Called by a band whose property changed (under the element's lock).
void gst_peq_band_changed_locked(GstPeq *self);

#endif  // PEQ_GST_GSTPEQ_H
