/* session.h - the kit on the fake platform, one session after another in
 * one process, as the tests and the fuzz targets run it: every global back
 * to zero, the exact bytes of standard output and error caught, and a way
 * back when the kit ends the program. */
#ifndef QUILLET_HOSTKIT_SESSION_H
#define QUILLET_HOSTKIT_SESSION_H

#include "pumo.h"
#include "hosttree.h"
#include "kitlocal.h"
#include "platform/platform.h"
#include "platform/testplat.h"

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

/* A fresh session: the fake clock and key source, the platform's buffers
 * and state forgotten, the kit's reset (kit_reset_session), then the
 * inactivity limits (180, 300), level 99 and the menu colours as initdata
 * leaves them, so that a wait for a key is not ended at once by zero
 * limits.  Standard output and
 * error are caught from here on, the first keep bytes of each kept; no
 * idle hook is set. */
void session_begin(size_t keep = SIZE_MAX);

/* The session on a host tree: its node file open as the kit's nodefile,
 * nodes records counted, this node 1, the tree's directories the kit's,
 * names 25 wide.  session_leave_host closes the node file. */
void session_on_host(const HostTree &h, unsigned nodes);
void session_leave_host(void);

/* An ANSI colour caller on a 24-line screen, curatr 7, with the limits,
 * level and colours of session_begin. */
void ansi_caller(void);

const std::string &out(void);    /* captured standard output so far */
const std::string &err(void);    /* captured standard error so far */
std::string take_out(void);      /* captured standard output, then forget it */
/* when the byte at pos of out() was written (ms since the session began) */
uint64_t out_time(size_t pos);

/* Many nodes at once: senders child processes, each a session of its own
 * on the real clock, each calling send(k, i) for i from 0 to each - 1 (k
 * is the child's number); waits for them all and gives how many wrote
 * anything, a failure or a collision report. */
int send_at_once(int senders, int each, void (*send)(int k, int i));

/* Runs fn; gives the exit code if the kit ended the program, else -1.  The
 * kit's frames are plain C, so jumping out of them skips nothing.  An end
 * outside run_exit is reported and aborts. */
extern jmp_buf *session_exit_jump;
extern int session_exit_code;
template <typename F> int run_exit(F fn)
{
	jmp_buf jb;
	jmp_buf *outer = session_exit_jump;
	session_exit_jump = &jb;
	if (setjmp(jb) == 0) {
		fn();
		session_exit_jump = outer;
		return -1;
	}
	session_exit_jump = outer;
	return session_exit_code;
}

#endif
