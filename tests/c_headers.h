/* What the C host of c_headers.c reports to abi_test. C99 and C++. */
#ifndef PEQ_TESTS_C_HEADERS_H
#define PEQ_TESTS_C_HEADERS_H

#include <stddef.h>

#include "peq_ppp_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A size ("sizeof REC") or an offset ("REC.field") in bytes. */
typedef struct {
    const char *name;
    size_t value;
} peq_c_fact;

typedef struct {
    PEQ_RET_TYPE rc;            /* the frame */
    PEQ_RET_TYPE null_list_rc;  /* the same call without a list */
    PEQ_I32 outputsamples;
    PEQ_I32 pppinfosize;
    PEQ_I32 samplerate;
    PEQ_I32 vor0;
    FILTER_PARA band0;
    char first_version_char;
    size_t version_length;
    int is_true;
    long sum_of_small_types;
} peq_c_frame_result;

/* The layout of every public record as the C compiler sees it. */
const peq_c_fact *peq_c_layout(size_t *count);

/* Query, init on a static block and one stereo 16-bit frame through one
 * designed band. 0 when every step before the frame succeeded. */
int peq_c_run_frame(peq_c_frame_result *r);

#ifdef __cplusplus
}
#endif

#endif /* PEQ_TESTS_C_HEADERS_H */
