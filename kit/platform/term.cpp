/* term.cpp - the process around the door: the caller's terminal in raw mode,
 * the signals, the state of the line, and exit.
 *
 * When fd 0 or fd 1 is a terminal, the first use of the output or keyboard
 * layer puts it in raw mode (no echo, no line editing, no signals from keys,
 * no output processing), so the caller sees exactly the bytes the kit
 * writes; every way out restores the saved settings, an ending signal
 * included.  A pipe or socket is left as it is.
 *
 * The line is lost in parts: the caller's input can end (end of file, a
 * hang-up of the stream) while what was written still reaches him, as on a
 * pipe or a half-closed socket; his output is gone when a write fails or he
 * has taken nothing for a minute; SIGHUP from the host takes both. */
#include "platform.h"
#include "local.h"
#include "sys.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>

void (*plat_exit_hook)(int code);

static int inited;
static struct termios saved[2];
/* is_tty[fd]: fd's terminal is set and put back through fd (fd 1 not
 * when it is fd 0's terminal); read by the fault handler */
static volatile sig_atomic_t is_tty[2];
static int lost;                          /* LOST_ bits */
static int lost_std;                      /* of them, for a standard descriptor closed */
static unsigned break_count;
static int (*break_handler)(void);
static int sig_fd = -1;                   /* the session's signals */

static void restore_terminal(void)
{
	for (int fd = 1; fd >= 0; fd--)
		if (is_tty[fd])
			plat_sys->term_set(fd, &saved[fd]);
}

/* ---- The end of the run ----
 *
 * Every way a run ends comes here once: main returns or the program calls
 * exit (the one atexit handler, registered as the platform starts), the kit
 * ends the session (plat_exit), or a signal ends the process.  First the
 * kit's part (the door's end hooks, the colours back to normal), then the
 * last bytes, then the terminal's settings; a signal then does what it
 * would have done, so the host sees the program ended by it.  A signal
 * that comes while the end is under way only hurries it: nothing more is
 * waited for, and the signal ends the process after. */
static void (*end_first)(int sig);
static int ending, late_signal;

void plat_at_end(void (*fn)(int sig))
{
	end_first = fn;
}

static void end_run(int sig)
{
	if (ending)
		return;
	ending = 1;
	if (sig)
		out_hurry();                   /* the host wants the door gone now */
	if (end_first)
		end_first(sig);
	out_last();
	/* Once the terminal has its own settings back, a Ctrl-Z that the caller
	 * is still sending would stop a program that is only ending (a Ctrl-C
	 * or Ctrl-\ is kept for the program, and goes with it). */
	if (is_tty[0] || is_tty[1])
		plat_sys->on_signal(SIGTSTP, SIG_IGN);
	restore_terminal();
	if (late_signal)
		plat_sys->raise_default(late_signal);
}

static void end_by(int sig)
{
	if (ending) {
		late_signal = sig;
		out_hurry();
		return;
	}
	end_run(sig);
	plat_sys->raise_default(sig);
}

/* A fault leaves the program in no state to run anything of its own: the
 * terminal gets its settings back, and the fault ends the process. */
static void on_fault(int sig)
{
	restore_terminal();
	plat_sys->raise_default(sig);
}

static void on_int(void)
{
	if (break_handler)
		break_handler();
	break_count++;
}

/* The session's signals are kept in a descriptor that every sleep watches
 * and taken here, after it: SIGHUP is the host's hang-up, SIGINT a break,
 * and every other one that would end the process ends it, with the terminal
 * given back first.  Kept so, a signal can never come between the test of
 * a flag and the sleep, nor find the terminal changed and nothing there to
 * restore it. */
void term_signals(void)
{
	for (int sig; (sig = plat_sys->take_signal(sig_fd)) > 0;) {
		if (sig == SIGHUP)
			lost |= LOST_ALL;
		else if (sig == SIGINT)
			on_int();
		else
			end_by(sig);
	}
}

int term_signal_fd(void)
{
	return sig_fd;
}

static void at_exit(void)
{
	term_signals();                    /* an ending signal not yet acted on */
	end_run(0);
}

/* The signals whose default action ends the process, but for SIGPIPE and
 * SIGXFSZ, which only tell of a failed write.  HUP is the host's hang-up
 * and INT a break; every other one ends the run through its end sequence,
 * on a terminal, a pipe or a socket alike, so that the door's end hooks
 * (its log line) run however the host ends it. */
static const int ending_signals[] = {
	SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
	SIGXCPU, SIGSTKFLT, SIGPWR,
};

/* The faults a program cannot hold back, caught to give the terminal back;
 * a sanitizer build keeps them for its own reports. */
static const int fault_signals[] = {
	SIGABRT,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
#endif
};

/* SIGPIPE and SIGXFSZ: see quiet_write_signals */
static const int write_signals[] = { SIGPIPE, SIGXFSZ };
static int write_signals_quiet;

static void catch_signals(int terminal)
{
	int sigs[2 + sizeof ending_signals / sizeof *ending_signals + 64];
	int n = 0;
	sigs[n++] = SIGHUP;
	sigs[n++] = SIGINT;
	for (int sig : ending_signals)
		sigs[n++] = sig;
	for (int sig = SIGRTMIN; sig <= SIGRTMAX && n < (int)(sizeof sigs / sizeof *sigs); sig++)
		sigs[n++] = sig;
	sig_fd = plat_sys->catch_signals(sigs, n, write_signals, 2);
	write_signals_quiet = 1;
	if (terminal)
		for (int sig : fault_signals)
			plat_sys->on_signal(sig, on_fault);
}

static void make_raw(int fd)
{
	struct termios t = saved[fd];
	t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
	t.c_oflag &= ~(tcflag_t)OPOST;
	t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
	t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
	t.c_cflag |= CS8;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	plat_sys->term_set(fd, &t);
}

/* A write to a gone caller or past the file size limit is a failed write
 * to report, not the end of the program.  The platform's start keeps these
 * two out with the session's signals; a program that opens a file before
 * (a tool) has them ignored. */

void quiet_write_signals(void)
{
	if (!write_signals_quiet) {
		write_signals_quiet = 1;
		for (int sig : write_signals)
			plat_sys->on_signal(sig, SIG_IGN);
	}
}

/* A file of the program's own must never become its standard input,
 * output or error, as the first free descriptor an open gives would: a
 * standard descriptor the host left closed is filled with /dev/null before
 * anything is opened, and taken for what it means, no caller's keys or
 * nobody to see the output (the line is lost at the first key wait). */
void term_std_fds(void)
{
	static int done;
	if (done)
		return;
	done = 1;
	unsigned closed = plat_sys->closed_fds(3);
	for (int fd = 0; fd < 3; fd++)
		if (closed >> fd & 1)
			plat_sys->open("/dev/null", O_RDWR | O_NOCTTY, 0);   /* the lowest free: fd */
	if (closed & 1)
		lost_std |= LOST_INPUT;
	if (closed & 2)
		lost_std |= LOST_OUTPUT;
	if (!stream_moved())
		lost |= lost_std;
}

/* The session's signals are caught before the terminal changes, so none
 * can find it changed and nothing there to put it back. */
void plat_init(void)
{
	if (inited)
		return;
	inited = 1;
	term_std_fds();
	/* the caller's keys and screen are most often one terminal, on fd 0
	 * and fd 1 alike: then it is one to set and to put back */
	int one_terminal = line_fd(0) >= 0 && line_fd(0) == line_fd(1);
	/* a line the host moved to a socket leaves its terminal alone */
	is_tty[0] = !stream_moved() && plat_sys->term_get(0, &saved[0]) == 0;
	is_tty[1] = !stream_moved() && !one_terminal && plat_sys->term_get(1, &saved[1]) == 0;
	catch_signals(is_tty[0] || is_tty[1]);
	for (int fd = 0; fd < 2; fd++)
		if (is_tty[fd])
			make_raw(fd);
	atexit(at_exit);
}

void plat_set_break_handler(int (*handler)(void))
{
	plat_init();
	break_handler = handler;
}

void term_break(void)
{
	on_int();
}

unsigned plat_breaks(void)
{
	return (unsigned)break_count;
}

int plat_carrier(void)
{
	return !lost;
}

void line_lost(int what)
{
	lost |= what;
}

int line_state(void)
{
	return lost;
}

int plat_line_on(int fd)
{
	int kind = plat_sys->fkind(fd);
	if (kind != S_IFSOCK) {
		errno = kind ? ENOTSOCK : EBADF;
		return -1;
	}
	stream_move(fd);
	lost &= ~lost_std;                 /* a closed standard stream is not the line now */
	return 0;
}

int plat_term_rows(void)
{
	if (stream_moved())
		return 0;                      /* a socket tells no size */
	int rows = plat_sys->term_rows(1);
	return rows ? rows : plat_sys->term_rows(0);
}

int plat_term_changed(void)
{
	return is_tty[0] || is_tty[1];
}

int plat_erase_char(void)
{
	if (!is_tty[0])
		return -1;
	cc_t c = saved[0].c_cc[VERASE];
	return c == _POSIX_VDISABLE ? -1 : c;
}

/* Nesting is shallow: a message shown can poll the node once more and show
 * the node's messages.  Past the slots a block is simply not tracked. */
static void *held[8];

void *plat_hold(void *block)
{
	for (auto &h : held)
		if (!h) {
			h = block;
			break;
		}
	return block;
}

void plat_free(void *block)
{
	for (auto &h : held)
		if (h == block)
			h = nullptr;
	free(block);
}

static void free_held(void)
{
	for (auto &h : held) {
		free(h);
		h = nullptr;
	}
}

void plat_exit(int code)
{
	free_held();
	if (plat_exit_hook)
		plat_exit_hook(code);
	exit(code);
}

void term_reset(void)
{
	lost = lost_std = 0;
	break_handler = nullptr;
}
