/* A host clock that can be stepped while a program runs, as NTP or a GPS fix
 * steps it: loaded with LD_PRELOAD, it adds to CLOCK_REALTIME (and so to
 * gettimeofday and time) the offset in seconds written in the file named by
 * CLOCK_SHIFT_FILE. The file is read again at most every 20 ms of monotonic
 * time; a missing or unreadable file is an offset of 0. */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

static clock_gettime_fn real_clock_gettime(void) {
    static clock_gettime_fn real;
    if (real == NULL) real = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    return real;
}

/* The offset in ns. Racy reads of a stale value are harmless: every thread
 * then sees the step a few ms later, as with a real clock step. */
static int64_t offset_ns(void) {
    static volatile int64_t offset, next_read;
    struct timespec now;
    if (real_clock_gettime()(CLOCK_MONOTONIC, &now) != 0) return offset;
    const int64_t mono = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
    if (mono < next_read) return offset;
    next_read = mono + 20000000;
    const char* path = getenv("CLOCK_SHIFT_FILE");
    FILE* file = path != NULL ? fopen(path, "re") : NULL;
    double seconds = 0;
    if (file != NULL) {
        char text[64];
        if (fgets(text, sizeof text, file) != NULL) {
            char* end = NULL;
            seconds = strtod(text, &end);
            if (end == text) seconds = 0;
        }
        (void)fclose(file);
    }
    offset = (int64_t)(seconds * 1e9);
    return offset;
}

/* glibc declares these with reserved parameter names, which no definition
 * outside it may use. */
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int clock_gettime(clockid_t clock, struct timespec* t) {
    const int status = real_clock_gettime()(clock, t);
    if (status != 0 || (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE)) return status;
    const int64_t ns = (int64_t)t->tv_sec * 1000000000 + t->tv_nsec + offset_ns();
    t->tv_sec = (time_t)(ns / 1000000000);
    t->tv_nsec = (long)(ns % 1000000000);
    return 0;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int gettimeofday(struct timeval* restrict tv, void* restrict zone) {
    (void)zone;
    struct timespec t;
    if (clock_gettime(CLOCK_REALTIME, &t) != 0) return -1;
    tv->tv_sec = t.tv_sec;
    tv->tv_usec = (suseconds_t)(t.tv_nsec / 1000);
    return 0;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
time_t time(time_t* out) {
    struct timespec t;
    if (clock_gettime(CLOCK_REALTIME, &t) != 0) return (time_t)-1;
    if (out != NULL) *out = t.tv_sec;
    return t.tv_sec;
}
