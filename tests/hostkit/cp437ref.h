/* cp437ref.h - code page 437 in UTF-8 as the C library converts it, the
 * tests' reference for what the kit writes to a UTF-8 caller, made
 * without the kit's own table. */
#ifndef QUILLET_HOSTKIT_CP437REF_H
#define QUILLET_HOSTKIT_CP437REF_H

#include <string>

/* bytes in UTF-8, each byte from 0x80 up as its character; a text that
 * says so when there is no converter */
std::string cp437_in_utf8(const std::string &bytes);

#endif
