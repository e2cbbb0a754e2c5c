/* session.cpp - sessions on the fake platform, many in one process. */
#include "session.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <vector>

// Keeps what one fake session shares with its test: two byte buffers, the times of writes to
// standard output, and the jump target that brings an ended kit back. session_begin empties the
// buffers and installs sink and on_exit as the platform's hooks, so it comes before any use of the
// kit. The readers flush the platform first, so bytes still waiting there pass through sink before
// the test sees them.
jmp_buf *session_exit_jump;
int session_exit_code;

static std::string out_bytes, err_bytes;
static size_t kept;

/* when each write to standard output ended: (its end in out_bytes, ms) */
static std::vector<std::pair<size_t, uint64_t>> write_times;

static void sink(int fd, const char *buf, size_t n)
{
	std::string &to = fd == 2 ? err_bytes : out_bytes;
	// With kept 10 and 8 bytes held, a write of 5 adds only 2; the test above keeps the
	// subtraction from wrapping.
	if (to.size() < kept)
		to.append(buf, n < kept - to.size() ? n : kept - to.size());
	if (fd == 1)
		write_times.emplace_back(out_bytes.size(), plat_fake_ms());
}

static void on_exit(int code)
{
	if (!session_exit_jump) {
		fprintf(stderr, "the kit ended the program (code %d) outside run_exit\n", code);
		abort();
	}
	// Must come before the jump, so that the kit's last bytes are captured when run_exit returns.
	plat_flush();
	session_exit_code = code;
	longjmp(*session_exit_jump, 1);
}

/* what initdata leaves for a system operator */
static void operator_defaults(void)
{
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	mnehigh = 15;
	mnelow = 2;
}

void session_begin(size_t keep)
{
	plat_fake(1);
	plat_reset();
	kit_reset_session();
	out_bytes.clear();
	err_bytes.clear();
	write_times.clear();
	kept = keep;
	operator_defaults();
	plat_sink = sink;
	plat_exit_hook = on_exit;
}

void session_on_host(const HostTree &h, unsigned nodes)
{
	int denied;
	nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
	sys_nodes = (uint8_t)nodes;
	node_num = 1;
	name_len = 25;
	snprintf(node_dir, sizeof node_dir, "%s", h.node_dir.c_str());
	snprintf(ctrl_dir, sizeof ctrl_dir, "%s", h.ctrl_dir.c_str());
	snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
}

void session_leave_host(void)
{
	if (nodefile > 0)
		plat_close(nodefile);
	nodefile = -1;
}

void ansi_caller(void)
{
	user_misc = 3;
	user_rows = 24;
	curatr = 7;
	operator_defaults();
}

const std::string &out(void)
{
	plat_flush();
	return out_bytes;
}

const std::string &err(void)
{
	plat_flush();
	return err_bytes;
}

std::string take_out(void)
{
	// A copy, because out() gives a reference to the buffer emptied next.
	std::string s = out();
	out_bytes.clear();
	write_times.clear();
	return s;
}

uint64_t out_time(size_t pos)
{
	plat_flush();
	// Entries hold end positions: after writes of 3 and 4 bytes, position 3 gets the second one's
	// time.
	for (auto &w : write_times)
		if (pos < w.first)
			return w.second;
	return UINT64_MAX;
}

int send_at_once(int senders, int each, void (*send)(int k, int i))
{
	std::vector<pid_t> kids;
	int said = 0;
	for (int k = 0; k < senders; k++) {
		pid_t pid = fork();
		if (pid < 0) {
			said++;
			continue;
		}
		if (pid == 0) {
			plat_real_clock();
			for (int i = 0; i < each; i++)
				send(k, i);
			// The child inherits out_bytes, so output captured before the fork would count too.
			_exit(out().empty() ? 0 : 1);
		}
		kids.push_back(pid);
	}
	for (pid_t kid : kids) {
		int st = 0;
		waitpid(kid, &st, 0);
		said += !WIFEXITED(st) || WEXITSTATUS(st) != 0;
	}
	return said;
}
