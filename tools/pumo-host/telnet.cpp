/* telnet.cpp - pumo-host's end of the caller's telnet connection, for a
 * door handed a TCP socket (--drop door32 --socket), as a caller's client
 * speaks to it.  The door offers to echo and to suppress go-ahead, and the
 * client takes both, as a client that works a character at a time does;
 * every other option either side asks for is refused, and an answer goes
 * only to a request that changes something, so nothing loops.  Commands
 * split across reads are taken whole: the state is kept between calls.
 * The user's keys go with 255 doubled and a carriage return followed by a
 * NUL, as the protocol has them. */
#include "pumohost.h"

enum { SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };
enum { OPT_ECHO = 1, OPT_SGA = 3 };

/* where the door's bytes stand: in the data, after IAC, after a verb,
 * in a subnegotiation, after IAC in one */
enum { IN_DATA, IN_COMMAND, IN_OPTION, IN_SUB, IN_SUB_COMMAND };
static int state, verb;
static bool agreed[256];               /* the door's options taken */

static void answer(std::string *replies, int what, int option)
{
	*replies += (char)IAC;
	*replies += (char)what;
	*replies += (char)option;
}

/* the door will (or won't) use an option; it asks the client to */
static void option_asked(int option, std::string *replies)
{
	bool wanted = option == OPT_ECHO || option == OPT_SGA;
	if (verb == WILL && wanted != agreed[option]) {
		agreed[option] = wanted;
		answer(replies, wanted ? DO : DONT, option);
	} else if (verb == WILL && !wanted) {
		answer(replies, DONT, option);
	} else if (verb == WONT && agreed[option]) {
		agreed[option] = false;
		answer(replies, DONT, option);
	} else if (verb == DO) {
		answer(replies, WONT, option);     /* the client offers nothing */
	}
}

void telnet_from_door(const char *in, size_t n, std::string *data, std::string *replies)
{
	for (size_t i = 0; i < n; i++) {
		int b = (unsigned char)in[i];
		switch (state) {
		case IN_DATA:
			if (b == IAC)
				state = IN_COMMAND;
			else
				*data += (char)b;
			break;
		case IN_COMMAND:
			verb = b;
			state = b >= WILL ? IN_OPTION : b == SB ? IN_SUB : IN_DATA;
			if (b == IAC)
				*data += (char)IAC;
			break;
		case IN_OPTION:
			option_asked(b, replies);
			state = IN_DATA;
			break;
		case IN_SUB:
			state = b == IAC ? IN_SUB_COMMAND : IN_SUB;
			break;
		case IN_SUB_COMMAND:
			state = b == SE ? IN_DATA : IN_SUB;
			break;
		}
	}
}

void telnet_to_door(const std::string &keys, std::string *out)
{
	for (char c : keys) {
		*out += c;
		if ((unsigned char)c == IAC)
			*out += (char)IAC;
		else if (c == '\r')
			*out += '\0';
	}
}
