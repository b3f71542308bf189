/* posix_compat.h - included first in every source of the Windows build: the
 * few POSIX names the Linux sources use that the MinGW C library lacks. */
#ifndef KD_POSIX_COMPAT_H
#define KD_POSIX_COMPAT_H

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

/* Windows opens no terminal and knows no non-blocking open: no FIFO can stand
 * in for a regular file there. */
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
/* No descriptor is inherited by a program started with CreateProcess unless
 * asked for, so there is no close-on-exec flag; where the sources ask for one,
 * the file is opened in binary mode instead: read and written byte for byte,
 * as on Linux (text mode would turn each line feed into CR LF). */
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_BINARY
#endif

/* setenv, for what a program tells the DLLs it loads through the environment
 * (they share its C library's). */
static inline int kd_setenv(const char *name, const char *value, int overwrite) {
  if (!overwrite && getenv(name) != NULL) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
#define setenv kd_setenv

/* mkdtemp for the tests' temporary folders. */
static inline char *kd_mkdtemp(char *pattern) {
  if (_mktemp_s(pattern, strlen(pattern) + 1) != 0) return NULL;
  return _mkdir(pattern) == 0 ? pattern : NULL;
}
#define mkdtemp kd_mkdtemp

#endif
