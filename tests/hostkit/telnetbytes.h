/* telnetbytes.h - the telnet protocol's bytes as string literals, for
 * the tests that play a client: IAC DO OPT_SGA asks for go-ahead suppressed. */
#ifndef QUILLET_HOSTKIT_TELNETBYTES_H
#define QUILLET_HOSTKIT_TELNETBYTES_H

#define IAC "\xff"
#define DONT "\xfe"
#define DO "\xfd"
#define WONT "\xfc"
#define WILL "\xfb"
#define SB "\xfa"
#define NOP "\xf1"
#define SE "\xf0"
#define OPT_ECHO "\x01"
#define OPT_SGA "\x03"
#define OPT_TTYPE "\x18"
#define OPT_NAWS "\x1f"

#endif
