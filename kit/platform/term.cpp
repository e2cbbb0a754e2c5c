/* term.cpp - the process around the door: the caller's terminal in raw mode,
 * the break, hang-up and termination signals, carrier state and exit.
 *
 * When fd 0 or fd 1 is a terminal, the first use of the output or keyboard
 * layer puts it in raw mode (no echo, no line editing, no signals from keys,
 * no output processing), so the caller sees exactly the bytes the kit
 * writes; every way out restores the saved settings.  A pipe or socket is
 * left as it is. */
#include "platform.h"
#include "local.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

void (*plat_exit_hook)(int code);

static int inited;
static struct termios saved[2];
static int is_tty[2];
static int wake[2] = { -1, -1 };
static volatile sig_atomic_t hung;
static volatile sig_atomic_t break_count;
static int (*break_handler)(void);
static int keys_fake;

int fake_keys(void)
{
	return keys_fake;
}

void set_fake_keys(int on)
{
	keys_fake = on;
}

static void restore_terminal(void)
{
	for (int fd = 1; fd >= 0; fd--)
		if (is_tty[fd])
			tcsetattr(fd, TCSANOW, &saved[fd]);
}

static void at_exit(void)
{
	plat_flush();
	/* Once the terminal has its own settings back, a Ctrl-C, Ctrl-\ or
	 * Ctrl-Z that the caller is still sending would raise a signal in a
	 * program that is only ending, and the host would see that signal
	 * instead of the exit code. */
	if (is_tty[0] || is_tty[1]) {
		signal(SIGINT, SIG_IGN);
		signal(SIGQUIT, SIG_IGN);
		signal(SIGTSTP, SIG_IGN);
	}
	restore_terminal();
}

static void poke_wake(void)
{
	if (wake[1] >= 0) {
		char c = 1;
		ssize_t r = write(wake[1], &c, 1);
		(void)r;
	}
}

static void on_term(int sig)
{
	restore_terminal();
	signal(sig, SIG_DFL);
	raise(sig);
}

static void on_hup(int)
{
	hung = 1;
	poke_wake();
}

static void on_int(int)
{
	if (break_handler)
		break_handler();
	break_count = break_count + 1;
	poke_wake();
}

static void set_signal(int sig, void (*fn)(int))
{
	struct sigaction sa = {};
	sa.sa_handler = fn;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	sigaction(sig, &sa, nullptr);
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
	tcsetattr(fd, TCSANOW, &t);
}

/* A write to a gone caller or past the file size limit is a failed write
 * to report, not the end of the program. */
void quiet_write_signals(void)
{
	static int done;
	if (!done) {
		done = 1;
		signal(SIGPIPE, SIG_IGN);
		signal(SIGXFSZ, SIG_IGN);
	}
}

void plat_init(void)
{
	if (inited)
		return;
	inited = 1;
	quiet_write_signals();
	if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) < 0)
		wake[0] = wake[1] = -1;
	if (!keys_fake) {
		for (int fd = 0; fd < 2; fd++)
			is_tty[fd] = isatty(fd) && tcgetattr(fd, &saved[fd]) == 0;
		for (int fd = 0; fd < 2; fd++)
			if (is_tty[fd])
				make_raw(fd);
		set_signal(SIGTERM, on_term);
		set_signal(SIGHUP, on_hup);
	}
	atexit(at_exit);
}

void plat_set_break_handler(int (*handler)(void))
{
	plat_init();
	break_handler = handler;
	if (!keys_fake)
		set_signal(SIGINT, on_int);
}

void plat_fake_break(void)
{
	if (break_handler)
		break_handler();
	break_count = break_count + 1;
}

unsigned plat_breaks(void)
{
	return (unsigned)break_count;
}

int wake_fd(void)
{
	return wake[0];
}

void drain_wake(void)
{
	char buf[64];
	while (wake[0] >= 0 && read(wake[0], buf, sizeof buf) > 0)
		;
}

int plat_carrier(void)
{
	return !hung;
}

void plat_hangup(void)
{
	hung = 1;
}

void plat_feed_hangup(void)
{
	hung = 1;
}

int plat_input_fd(void)
{
	return keys_fake ? -1 : 0;
}

int plat_erase_char(void)
{
	if (!is_tty[0] || keys_fake)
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

void plat_reset(void)
{
	kbd_reset();
	plat_out_reset();
	clock_reset();
	hung = 0;
	break_handler = nullptr;
}
