// plugin.cpp - registers the `peq` element (libgstpeq.so).
#include "gstpeq.h"

static gboolean plugin_init(GstPlugin *plugin) {
    return gst_element_register(plugin, "peq", GST_RANK_NONE, GST_TYPE_PEQ);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, peq,
                  "Fixed-point parametric equaliser for 16- and 32-bit PCM", plugin_init,
                  PACKAGE_VERSION, "Proprietary", PACKAGE, "https://localhost/peq")
