/* tsan_glib_shim.c - makes GLib's locks visible to ThreadSanitizer.
 *
 * GLib's GMutex, GRecMutex, GRWLock and GCond are futex code inside the
 * uninstrumented libglib, so ThreadSanitizer sees no lock at all: every
 * field the element guards with GST_OBJECT_LOCK would be reported as a race
 * between the streaming thread and a thread setting properties. Preloaded
 * (LD_PRELOAD) into a ThreadSanitizer build, this library takes the place
 * of those entry points, calls GLib's own, and tells ThreadSanitizer about
 * each acquire and release with its mutex annotations. Real races, accesses
 * made without the lock, are still reported (CI shows one, planted).
 * Only calls that go through the dynamic linker are seen: those of the
 * element, of the tests and of libgstreamer; GLib's calls inside itself are
 * not, which only matters for data GLib itself guards.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <sanitizer/tsan_interface.h>
#include <stdlib.h>

#define REAL(name, type)                                    \
    static type real_##name;                                \
    if (!real_##name) {                                     \
        real_##name = (type)dlsym(RTLD_NEXT, #name);        \
        if (!real_##name) abort();                          \
    }

typedef void (*lock_fn)(void *);
typedef gboolean (*trylock_fn)(void *);
typedef void (*wait_fn)(GCond *, GMutex *);
typedef gboolean (*wait_until_fn)(GCond *, GMutex *, gint64);

static void lock_with(lock_fn real, void *m, unsigned flags) {
    __tsan_mutex_pre_lock(m, flags);
    real(m);
    __tsan_mutex_post_lock(m, flags, 0);
}

static gboolean trylock_with(trylock_fn real, void *m, unsigned flags) {
    gboolean got;
    __tsan_mutex_pre_lock(m, flags | __tsan_mutex_try_lock);
    got = real(m);
    __tsan_mutex_post_lock(m, flags | __tsan_mutex_try_lock | (got ? 0 : __tsan_mutex_try_lock_failed), 0);
    return got;
}

static void unlock_with(lock_fn real, void *m, unsigned flags) {
    __tsan_mutex_pre_unlock(m, flags);
    real(m);
    __tsan_mutex_post_unlock(m, flags);
}

void g_mutex_lock(GMutex *m) {
    REAL(g_mutex_lock, lock_fn);
    lock_with(real_g_mutex_lock, m, 0);
}
gboolean g_mutex_trylock(GMutex *m) {
    REAL(g_mutex_trylock, trylock_fn);
    return trylock_with(real_g_mutex_trylock, m, 0);
}
void g_mutex_unlock(GMutex *m) {
    REAL(g_mutex_unlock, lock_fn);
    unlock_with(real_g_mutex_unlock, m, 0);
}

void g_rec_mutex_lock(GRecMutex *m) {
    REAL(g_rec_mutex_lock, lock_fn);
    lock_with(real_g_rec_mutex_lock, m, __tsan_mutex_write_reentrant);
}
gboolean g_rec_mutex_trylock(GRecMutex *m) {
    REAL(g_rec_mutex_trylock, trylock_fn);
    return trylock_with(real_g_rec_mutex_trylock, m, __tsan_mutex_write_reentrant);
}
void g_rec_mutex_unlock(GRecMutex *m) {
    REAL(g_rec_mutex_unlock, lock_fn);
    unlock_with(real_g_rec_mutex_unlock, m, __tsan_mutex_write_reentrant);
}

void g_rw_lock_writer_lock(GRWLock *l) {
    REAL(g_rw_lock_writer_lock, lock_fn);
    lock_with(real_g_rw_lock_writer_lock, l, 0);
}
void g_rw_lock_writer_unlock(GRWLock *l) {
    REAL(g_rw_lock_writer_unlock, lock_fn);
    unlock_with(real_g_rw_lock_writer_unlock, l, 0);
}
void g_rw_lock_reader_lock(GRWLock *l) {
    REAL(g_rw_lock_reader_lock, lock_fn);
    lock_with(real_g_rw_lock_reader_lock, l, __tsan_mutex_read_lock);
}
void g_rw_lock_reader_unlock(GRWLock *l) {
    REAL(g_rw_lock_reader_unlock, lock_fn);
    unlock_with(real_g_rw_lock_reader_unlock, l, __tsan_mutex_read_lock);
}

/* A wait releases the mutex and takes it again before it returns. */
void g_cond_wait(GCond *c, GMutex *m) {
    REAL(g_cond_wait, wait_fn);
    __tsan_mutex_pre_unlock(m, 0);
    __tsan_mutex_post_unlock(m, 0);
    real_g_cond_wait(c, m);
    __tsan_mutex_pre_lock(m, 0);
    __tsan_mutex_post_lock(m, 0, 0);
}
gboolean g_cond_wait_until(GCond *c, GMutex *m, gint64 end_time) {
    gboolean r;
    REAL(g_cond_wait_until, wait_until_fn);
    __tsan_mutex_pre_unlock(m, 0);
    __tsan_mutex_post_unlock(m, 0);
    r = real_g_cond_wait_until(c, m, end_time);
    __tsan_mutex_pre_lock(m, 0);
    __tsan_mutex_post_lock(m, 0, 0);
    return r;
}
