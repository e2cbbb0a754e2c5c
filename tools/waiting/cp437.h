/* cp437.h - code page 437 on a UTF-8 terminal: each byte from 0x80 up as
 * its character in UTF-8 (the bytes below are ASCII as they stand).  Used
 * where a tool shows the host's text: the view of what waits, and the
 * local host's screen. */
#ifndef QUILLET_CP437_H
#define QUILLET_CP437_H

/* the UTF-8 text of byte 0x80 + i */
extern const char *const cp437_utf8[128];

#endif
