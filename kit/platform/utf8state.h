/* utf8state.h - a UTF-8 character being read a byte at a time: what
 * utf8_take keeps between the bytes of one stream.  Like dosopen.h and
 * fileinfo.h, it is the one definition the kit's header and the
 * platform's share; a door gets it through pumo.h, beside which it is
 * installed (platform/utf8state.h). */
#ifndef PUMO_PLATFORM_UTF8STATE_H
#define PUMO_PLATFORM_UTF8STATE_H

typedef struct utf8_state_t {
	unsigned char seq[4];    /* the character's bytes so far */
	int len, need;           /* how many there are, and it takes */
} utf8_state_t;

#endif
