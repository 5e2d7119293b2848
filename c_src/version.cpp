// version.cpp - the version text.
#include "peq_ppp_interface.h"

namespace {
constexpr PEQ_I8 version_text[] = "OLM_ARM11_PEQ_V_01_05_00";
}

const PEQ_I8 *vers_peq = version_text;
