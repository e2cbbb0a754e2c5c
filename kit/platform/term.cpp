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

#include <signal.h>
#include <stdlib.h>
#include <termios.h>

void (*plat_exit_hook)(int code);

static int inited;
static struct termios saved[2];
static volatile sig_atomic_t is_tty[2];   /* read by the signal handlers */
static volatile sig_atomic_t lost;        /* LOST_ bits */
static volatile sig_atomic_t break_count;
static int (*break_handler)(void);

static void restore_terminal(void)
{
	for (int fd = 1; fd >= 0; fd--)
		if (is_tty[fd])
			sys->term_set(fd, &saved[fd]);
}

static void at_exit(void)
{
	/* Once the terminal has its own settings back, a Ctrl-C, Ctrl-\ or
	 * Ctrl-Z that the caller is still sending would raise a signal in a
	 * program that is only ending, and the host would see that signal
	 * instead of the exit code. */
	if (is_tty[0] || is_tty[1]) {
		sys->on_signal(SIGINT, SIG_IGN);
		sys->on_signal(SIGQUIT, SIG_IGN);
		sys->on_signal(SIGTSTP, SIG_IGN);
	}
	restore_terminal();
}

/* Every signal that would end the process: the terminal first gets its
 * settings back, then the signal does what it would have done, so the host
 * sees the program ended by it. */
static void on_ending_signal(int sig)
{
	restore_terminal();
	sys->on_signal(sig, SIG_DFL);
	sigset_t one;
	sigemptyset(&one);
	sigaddset(&one, sig);
	sigprocmask(SIG_UNBLOCK, &one, nullptr);
	raise(sig);
}

static void on_hup(int)
{
	lost = lost | LOST_ALL;
}

static void on_int(int)
{
	if (break_handler)
		break_handler();
	break_count = break_count + 1;
}

/* The signals whose default action ends the process, but for SIGHUP and
 * SIGINT, which the session takes as hang-up and break, and SIGPIPE and
 * SIGXFSZ, which only tell of a failed write.  A sanitizer build keeps the
 * faults for its own reports. */
static const int ending_signals[] = {
	SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
	SIGXCPU, SIGABRT,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
#endif
};

static void catch_ending_signals(void)
{
	for (int sig : ending_signals)
		sys->on_signal(sig, on_ending_signal);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		sys->on_signal(sig, on_ending_signal);
	sys->on_signal(SIGHUP, on_hup);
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
	sys->term_set(fd, &t);
}

/* A write to a gone caller or past the file size limit is a failed write
 * to report, not the end of the program. */
void quiet_write_signals(void)
{
	static int done;
	if (!done) {
		done = 1;
		sys->on_signal(SIGPIPE, SIG_IGN);
		sys->on_signal(SIGXFSZ, SIG_IGN);
	}
}

/* Every signal waits while the handlers go in and the terminal changes, so
 * none can find the settings changed and the handler that puts them back
 * not yet there.  Afterwards SIGINT and SIGHUP stay held: only a sleep lets
 * them in, so no flag they set can be missed between its test and a sleep. */
void plat_init(void)
{
	if (inited)
		return;
	inited = 1;
	sys->signals(SIGNALS_HELD);
	quiet_write_signals();
	catch_ending_signals();
	for (int fd = 0; fd < 2; fd++)
		is_tty[fd] = sys->term_get(fd, &saved[fd]) == 0;
	for (int fd = 0; fd < 2; fd++)
		if (is_tty[fd])
			make_raw(fd);
	atexit(at_exit);
	sys->signals(SIGNALS_SESSION);
}

void plat_set_break_handler(int (*handler)(void))
{
	plat_init();
	break_handler = handler;
	sys->on_signal(SIGINT, on_int);
}

void term_break(void)
{
	on_int(SIGINT);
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
	lost = lost | what;
}

int line_state(void)
{
	return lost;
}

void plat_hangup(void)
{
	line_lost(LOST_ALL);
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
	lost = 0;
	break_handler = nullptr;
}
