/* Lines to and from the launcher on the standard streams: one event per line, written whole. */
#ifndef NOXAR_HELPER_LINES_H
#define NOXAR_HELPER_LINES_H

#include <windows.h>

void lines_init(void);
/* printf-style; the line feed is added. Safe from any thread. */
void say(const char *format, ...);
/* One request line without its line feed, at most `size` - 1 bytes; FALSE at the end of input. A
   longer line is cut. */
BOOL read_request(char *line, DWORD size);
/* UTF-16 to UTF-8 into `out` (`size` bytes, always terminated). */
void to_utf8(const WCHAR *text, char *out, int size);
/* A UTF-8 argument or request text as UTF-16; NULL when it does not fit. */
WCHAR *from_utf8(const char *text);
/* Lower-case hex of `size` bytes into `out` (2 * size + 1 bytes). */
void to_hex(const unsigned char *bytes, size_t size, char *out);

#endif
