/*
 * virtual_clock.c - preloaded into the processes of the Python and
 * command-line tests so that the driver's waits run in virtual time: every
 * sleep returns at once and moves a process-wide offset forward by the time
 * asked for, and time() reports the wall clock plus that offset. The
 * driver's 1 ms polls, its 10-second readiness limits and the 5-second
 * self-test pause then cost no real time, and still see time pass in the
 * order the driver expects.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static _Atomic int64_t virtual_offset_ns;

static int64_t to_ns(const struct timespec *t) { return (int64_t)t->tv_sec * 1000000000 + t->tv_nsec; }

static int64_t real_ns(clockid_t id) {
  struct timespec now;
  /* The system call itself: clock_gettime is left alone for everyone else. */
  syscall(SYS_clock_gettime, id, &now);
  return to_ns(&now);
}

static void advance(int64_t ns) {
  if (ns > 0) atomic_fetch_add(&virtual_offset_ns, ns);
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec *request, struct timespec *remain) {
  if (request == NULL || request->tv_nsec < 0 || request->tv_nsec >= 1000000000) return EINVAL;
  /* An absolute deadline is on the real clock (clock_gettime is not moved). */
  advance((flags & TIMER_ABSTIME) ? to_ns(request) - real_ns(id) : to_ns(request));
  if (remain != NULL && !(flags & TIMER_ABSTIME)) remain->tv_sec = remain->tv_nsec = 0;
  return 0;
}

int nanosleep(const struct timespec *request, struct timespec *remain) {
  const int error = clock_nanosleep(CLOCK_MONOTONIC, 0, request, remain);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

int usleep(useconds_t microseconds) {
  advance((int64_t)microseconds * 1000);
  return 0;
}

time_t time(time_t *result) {
  const time_t now = (time_t)((real_ns(CLOCK_REALTIME) + atomic_load(&virtual_offset_ns)) / 1000000000);
  if (result != NULL) *result = now;
  return now;
}
