/* end.cpp - the end of a run.  A run ends when the door returns from main
 * or calls exit, or when the kit ends it: the caller hung up, was inactive
 * too long or used up his time, the host interrupted the node, or a signal
 * ends the process.  Whichever way, the same steps follow once: the end
 * hooks the door registered, in their order, then the colours back to
 * normal on a terminal, then the last output and the terminal's settings
 * (the platform's part).  A door that must leave something behind (a log
 * line, a record) registers a hook rather than an atexit handler, so that
 * it runs on every way out, a signal's included, and before the terminal
 * is given back. */
#include "kitlocal.h"
#include "platform/platform.h"

enum { HOOKS = 8 };

static end_hook_t hooks[HOOKS];
static int hook_count;
static int end_why = END_EXIT;

/* The kit's part of the end; sig is the signal that ends the run, or 0. */
static void run_hooks(int sig)
{
	kit_session_ending = 1;                /* no pause prompt waits from here on */
	int why = sig ? END_SIGNAL : end_why;
	for (int i = 0; i < hook_count; i++)
		hooks[i](why, sig);
	colours_back();
}

void end_prepare(void)
{
	plat_at_end(run_hooks);
}

int atend(end_hook_t hook)
{
	end_prepare();
	if (hook_count == HOOKS)
		return -1;
	hooks[hook_count++] = hook;
	return 0;
}

void session_end(int why)
{
	end_why = why;
	plat_exit(0);
}

void end_reset(void)
{
	hook_count = 0;
	end_why = END_EXIT;
}
