/* cp437.h - code page 437 on a UTF-8 terminal: each byte from 0x80 up as
 * its character in UTF-8 (the bytes below are ASCII as they stand).  The
 * one table of the project: the door's log, the operator's view of what
 * waits and the local host's screen all use it.  No byte maps to a C1
 * control (U+0080 to U+009F): the bytes 0x80 to 0x9F are letters and
 * signs here. */
#ifndef QUILLET_CP437_H
#define QUILLET_CP437_H

/* the UTF-8 text of byte 0x80 + i */
extern const char *const cp437_utf8[128];

#endif
