/*
 * Carries the helper's line protocol over the standard streams and converts text between UTF-16,
 * UTF-8 and hex. lines_init must run before say or read_request, since it sets up the lock and the
 * handles they use. Writers share the lock so that events don't mix; reading takes no lock and
 * expects one reading thread at a time.
 */
#include "lines.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static CRITICAL_SECTION out_lock;
static HANDLE in_handle, out_handle;

void lines_init(void) {
  InitializeCriticalSection(&out_lock);
  in_handle = GetStdHandle(STD_INPUT_HANDLE);
  out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  /* The loader and the game must never write into the launcher's pipe. */
  SetHandleInformation(in_handle, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_handle, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), HANDLE_FLAG_INHERIT, 0);
}

void say(const char *format, ...) {
  char line[12288];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  /* vsnprintf returns the length the full text would have had. A longer text is cut to 12286
     bytes, which leaves room for the line feed. */
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  EnterCriticalSection(&out_lock);
  DWORD written = 0, at = 0;
  /* A pipe may take only part of the line, so the rest is sent in further rounds under the same
     lock. On a failed write the remainder is dropped. */
  while (at < (DWORD)n && WriteFile(out_handle, line + at, (DWORD)n - at, &written, NULL) &&
         written > 0) {
    at += written;
  }
  LeaveCriticalSection(&out_lock);
}

BOOL read_request(char *line, DWORD size) {
  DWORD used = 0;
  for (;;) {
    char c;
    DWORD got = 0;
    /* Input that ends in the middle of a line also gives FALSE, and that partial line is not
       delivered. */
    if (!ReadFile(in_handle, &c, 1, &got, NULL) || got == 0) return FALSE;
    if (c == '\n') break;
    /* Bytes past the limit are still read and dropped, so the next call starts at the next line. */
    if (used + 1 < size) line[used++] = c;
  }
  if (used > 0 && line[used - 1] == '\r') --used;
  line[used] = 0;
  return TRUE;
}

void to_utf8(const WCHAR *text, char *out, int size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL);
  /* A text that does not fit becomes an empty string, not a cut one. */
  if (n <= 0) out[0] = 0;
  out[size - 1] = 0;
}

WCHAR *from_utf8(const char *text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  /* n counts the terminator, so at most 32767 units of text pass. The caller frees the result. */
  if (n <= 0 || n > 32768) return NULL;
  WCHAR *wide = (WCHAR *)calloc((size_t)n, sizeof(WCHAR));
  if (wide && MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, n) <= 0) {
    free(wide);
    return NULL;
  }
  return wide;
}

void to_hex(const unsigned char *bytes, size_t size, char *out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    /* High half first: 0x5a gives 5 and 10, written as "5a". */
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * size] = 0;
}
