/* The caller's stream on the fake platform: a caller who stops taking
 * output is waited for a minute and then taken as gone; one who takes it
 * again in time is served; a hang-up meanwhile ends the wait at once; and
 * the end of his input loses no output. */
#include "harness.h"

static void resume(void)
{
	plat_fake_stall(0);
}

TEST_F(KitTest, CallerWhoStopsReading)
{
	const struct { uint64_t resume_at, hangup_at; int code; uint64_t ends_at; const char *seen; } rows[] = {
		{ 0, 0, 0, 60000, "" },                /* a minute without progress: gone */
		{ 30000, 0, -1, 40000, "hello" },      /* takes it again: the key at 40 s */
		{ 0, 5000, 0, 5000, "" },              /* the host hangs up meanwhile */
	};
	for (auto &r : rows) {
		session_begin();
		plat_fake_stall(1);
		if (r.resume_at)
			plat_call_at(r.resume_at, resume);
		if (r.hangup_at)
			plat_call_at(r.hangup_at, plat_feed_hangup);
		keys_at(40000, "k");
		bputs("hello");
		int code = run_exit([] { getkey(0); });
		EXPECT_EQ(code, r.code) << r.resume_at;
		EXPECT_EQ(plat_fake_ms(), r.ends_at) << r.resume_at;
		plat_fake_stall(0);
		EXPECT_EQ(out(), r.seen) << r.resume_at;   /* a gone caller is sent nothing more */
	}
}

TEST_F(KitTest, EndOfInputKeepsTheOutput)
{
	bputs("banner");
	keys("Q");
	plat_feed_eof();
	EXPECT_EQ(getkey(0), 'Q');
	outchar('Q');
	EXPECT_EQ(run_exit([] { getkey(0); }), 0);
	EXPECT_EQ(out(), "bannerQ");
	EXPECT_EQ(plat_fake_ms(), 0u);               /* at once: not at the next tick */
}

/* The write of a stream the door cannot reopen, on the real system: a pipe
 * the test (root) makes, written by a child that runs as nobody, so that
 * /proc/self/fd cannot give it a description of its own.  The write blocks
 * as the host's descriptor does, but never past its deadline nor past a
 * signal of the session, and what it moved is its result. */

#include "platform/sys.h"

#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

static uint64_t mono_now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

enum { CUT_MS = 200, SIGNAL_AT_MS = 100 };
static const uint64_t MS_NS = 1000000;

/* In the child: what the cut write did, as exit bits (0 is all well). */
static int cut_write_checks(int w, int cue)
{
	int sigs[] = { SIGHUP, SIGTERM };
	int sig_fd = plat_sys_linux.catch_signals(sigs, 2, nullptr, 0);
	int fd = plat_sys_linux.stream_fd(w);
	if (fd != w)
		return 1;                          /* it was reopened after all */
	static char chunk[65536];
	while (plat_sys_linux.send(fd, chunk, sizeof chunk, mono_now_ns() + 20 * MS_NS) > 0)
		;                                  /* the pipe full */
	int bad = errno == EAGAIN ? 0 : 2;
	uint64_t t0 = mono_now_ns();
	long r = plat_sys_linux.send(fd, chunk, 4096, t0 + CUT_MS * MS_NS);
	uint64_t took = (mono_now_ns() - t0) / MS_NS;
	if (r != -1 || errno != EAGAIN || took < CUT_MS || took > CUT_MS + 500)
		bad |= 4;                          /* cut at the deadline, not before */
	if (write(cue, "t", 1) != 1)           /* the parent's cue: SIGTERM soon */
		return 64;
	t0 = mono_now_ns();
	r = plat_sys_linux.send(fd, chunk, 4096, t0 + 5000 * MS_NS);
	took = (mono_now_ns() - t0) / MS_NS;
	if (r != -1 || took > SIGNAL_AT_MS + 300)
		bad |= 8;                          /* the signal cut it at once */
	if (plat_sys_linux.take_signal(sig_fd) != SIGTERM || plat_sys_linux.take_signal(sig_fd) != 0)
		bad |= 16;                         /* and was kept for the door, once */
	/* the reader takes 10000 bytes meanwhile: what went is kept */
	if (write(cue, "r", 1) != 1)
		return 64;
	r = plat_sys_linux.send(fd, chunk, sizeof chunk, mono_now_ns() + 600 * MS_NS);
	if (r < 4096 || r >= (long)sizeof chunk)
		bad |= 32;
	return bad;
}

TEST(CutWriteTest, BlockingStreamIsCutAtItsDeadlineAndBySignals)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root can write as another user";
	int p[2], cue[2];
	ASSERT_EQ(pipe(p), 0);
	ASSERT_EQ(pipe(cue), 0);
	pid_t child = fork();
	if (child == 0) {
		close(p[0]);
		close(cue[0]);
		if (setgroups(0, nullptr) || setgid(65534) || setuid(65534))
			_exit(64);
		_exit(cut_write_checks(p[1], cue[1]));
	}
	close(p[1]);
	close(cue[1]);
	char c = 0;
	EXPECT_EQ(read(cue[0], &c, 1), 1);
	EXPECT_EQ(c, 't');
	struct timespec at = { 0, (long)(SIGNAL_AT_MS * MS_NS) };
	nanosleep(&at, nullptr);
	kill(child, SIGTERM);
	EXPECT_EQ(read(cue[0], &c, 1), 1);
	EXPECT_EQ(c, 'r');
	nanosleep(&at, nullptr);
	static char sink[10000];
	size_t taken = 0;
	while (taken < sizeof sink) {
		ssize_t n = read(p[0], sink, sizeof sink - taken);
		if (n <= 0)
			break;
		taken += (size_t)n;
	}
	int st;
	ASSERT_EQ(waitpid(child, &st, 0), child);
	close(p[0]);
	close(cue[0]);
	ASSERT_TRUE(WIFEXITED(st));
	EXPECT_EQ(WEXITSTATUS(st), 0) << "bits: 1 reopened, 2 never full, 4 deadline, 8 signal, "
	                                 "16 signal kept, 32 progress kept";
}
