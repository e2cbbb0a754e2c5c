/* telnet.cpp - the telnet protocol on a caller's TCP connection.
 *
 * A caller who comes straight over the network talks telnet: his client's
 * commands and option negotiations are mixed with his keys, and without a
 * word from us it edits each line itself and echoes it locally.  So the
 * door offers to echo and to suppress go-ahead, which puts a client into
 * character at a time without local echo, and refuses every other option:
 * nothing the door does needs one, and each option agreed would be one
 * more thing the stream must carry out.
 *
 * The input goes through a state machine a byte at a time, so a command
 * split across reads anywhere is still one command: the keys come out, and
 * the commands are taken out of them.  The answers the commands call for
 * are owed to the caller and sent before any more output (out.cpp).
 *
 * Options are negotiated as the protocol wants it of a party that must
 * never loop: an answer goes only to a request that changes an option's
 * state, or that asks for one the door refuses. */
#include "local.h"

#include <string.h>

enum { SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };
enum { OPT_ECHO = 1, OPT_SGA = 3 };

/* where the input stands: in the keys, after IAC, after a verb waiting for
 * its option, in a subnegotiation, after IAC in one */
enum { IN_DATA, IN_COMMAND, IN_OPTION, IN_SUB, IN_SUB_COMMAND };
static int in_state, verb;
static int after_cr;                   /* the last key was CR */

/* The options the door offers, each as far as it has got: not on, asked
 * for by the door and not yet answered, on. */
enum { OFF, ASKED, ON };
static const unsigned char offered[] = { OPT_ECHO, OPT_SGA };
static int offer_state[sizeof offered];

/* what the door owes the caller: its answers, and the offer at the start */
static unsigned char owed[512];
static size_t owed_len;

static void owe(unsigned char what, unsigned char option)
{
	if (owed_len + 3 > sizeof owed)
		return;                        /* a client that floods us while he reads nothing */
	owed[owed_len++] = IAC;
	owed[owed_len++] = what;
	owed[owed_len++] = option;
}

static int *offer_of(unsigned char option)
{
	for (size_t i = 0; i < sizeof offered; i++)
		if (offered[i] == option)
			return &offer_state[i];
	return nullptr;
}

/* DO or DONT: the client asks the door to use an option, or not to */
static void asked_to(int yes, unsigned char option)
{
	int *state = offer_of(option);
	if (!state) {
		if (yes)
			owe(WONT, option);
		return;
	}
	if (yes && *state == OFF)
		owe(WILL, option);             /* agreed anew */
	if (!yes && *state == ON)
		owe(WONT, option);             /* the client turned it off: acknowledged */
	*state = yes ? ON : OFF;           /* an answer to the offer needs none */
}

/* WILL or WONT: the client offers an option of his own, or takes it back;
 * the door wants none, and none is ever on */
static void offered_to(int yes, unsigned char option)
{
	if (yes)
		owe(DONT, option);
}

void telnet_start(void)
{
	for (size_t i = 0; i < sizeof offered; i++) {
		offer_state[i] = ASKED;
		owe(WILL, offered[i]);
	}
}

/* A key of the client's data: CR stays, and the NUL or LF the protocol
 * puts after a CR goes, so Enter is one key whichever the client sends. */
static int data_key(unsigned char b)
{
	int follows_cr = after_cr;
	after_cr = b == '\r';
	return follows_cr && (b == 0 || b == '\n') ? -1 : b;
}

static void negotiate(unsigned char option)
{
	if (verb == DO || verb == DONT)
		asked_to(verb == DO, option);
	else
		offered_to(verb == WILL, option);
}

int telnet_take(unsigned char b)
{
	switch (in_state) {
	case IN_DATA:
		if (b == IAC) {
			in_state = IN_COMMAND;
			return -1;
		}
		return data_key(b);
	case IN_COMMAND:
		in_state = IN_DATA;
		if (b == IAC)
			return data_key(b);
		if (b >= WILL && b <= DONT) {
			verb = b;
			in_state = IN_OPTION;
		} else if (b == SB) {
			in_state = IN_SUB;
		}
		return -1;                     /* any other command asks nothing of a door */
	case IN_OPTION:
		in_state = IN_DATA;
		negotiate(b);
		return -1;
	case IN_SUB:
		if (b == IAC)
			in_state = IN_SUB_COMMAND;
		return -1;
	default:                           /* IN_SUB_COMMAND */
		in_state = IN_SUB;
		if (b == IAC)
			return -1;                 /* a 255 of the subnegotiation's data */
		/* IAC SE ends it; any other command ends a subnegotiation whose SE
		 * was lost, so a broken one cannot swallow the caller's keys */
		if (b != SE) {
			in_state = IN_COMMAND;
			return telnet_take(b);
		}
		in_state = IN_DATA;
		return -1;
	}
}

size_t telnet_owed(const char **bytes)
{
	if (bytes)
		*bytes = (const char *)owed;
	return owed_len;
}

void telnet_sent(size_t n)
{
	memmove(owed, owed + n, owed_len - n);
	owed_len -= n;
}

void telnet_reset(void)
{
	in_state = IN_DATA;
	after_cr = 0;
	owed_len = 0;
	memset(offer_state, 0, sizeof offer_state);
}
