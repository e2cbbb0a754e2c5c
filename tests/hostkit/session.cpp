/* session.cpp - sessions on the fake platform, many in one process. */
#include "session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <vector>

#define ZERO(x) memset((void *)&(x), 0, sizeof(x))

/* initdata gives every external program name a heap block of its own and
 * never frees the table: a door loads one session and ends.  A test run
 * loads many, so the table of the last one is given back here before the
 * pointer is forgotten (tests that point xtrn at a table of their own set
 * it back to null when they are done). */
static void free_external_programs(void)
{
	if (xtrn) {
		for (unsigned i = 0; i < total_xtrns; i++)
			free(xtrn[i]);
		free(xtrn);
	}
	xtrn = nullptr;
	total_xtrns = 0;
}

void kit_zero_globals(void)
{
	free_external_programs();
	ZERO(user_name); user_number = 0; user_level = 0; user_rows = 0; user_misc = 0;
	user_sex = 0; user_cdt = 0; user_expire = 0;
	ZERO(user_realname); ZERO(user_zipcode); ZERO(user_location); ZERO(user_address);
	ZERO(user_phone); ZERO(user_birth); ZERO(user_rest); ZERO(user_exempt);
	ZERO(user_flags1); ZERO(user_flags2); ZERO(user_flags3); ZERO(user_flags4);
	ZERO(sys_name); ZERO(sys_op); ZERO(sys_guru); sys_nodes = 0; node_num = 0;
	ZERO(node_dir); ZERO(ctrl_dir); ZERO(data_dir);
	total_xtrns = 0; xtrn = nullptr; nodefile = 0; name_len = 0; lastnodemsg = 0;
	com_port = 0; com_rate = 0; com_irq = 0; com_base = 0; msr = 0; mdm_misc = 0;
	ZERO(mdm_init); ZERO(mdm_spec); ZERO(mdm_term); ZERO(mdm_dial); ZERO(mdm_offh); ZERO(mdm_answ);
	starttime = 0; timeleft = 0; sec_warn = 0; sec_timeout = 0; mswtyp = 0;
	curatr = 0; lncntr = 0; tos = 0; mnehigh = 0; mnelow = 0; aborted = 0;
	ZERO(lbuf); lbuflen = 0; latr = 0; slcnt = 0; ZERO(slatr); ZERO(slbuf);
	ZERO(keybuf); keybufbot = 0; keybuftop = 0; ZERO(wordwrap);
	in_ctrl_p = 0;
	session_ending = 0;
	end_reset();
}

jmp_buf *session_exit_jump;
int session_exit_code;

static std::string out_bytes, err_bytes;
static size_t kept;

/* when each write to standard output ended: (its end in out_bytes, ms) */
static std::vector<std::pair<size_t, uint64_t>> write_times;

static void sink(int fd, const char *buf, size_t n)
{
	std::string &to = fd == 2 ? err_bytes : out_bytes;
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
	kit_zero_globals();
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
	std::string s = out();
	out_bytes.clear();
	write_times.clear();
	return s;
}

uint64_t out_time(size_t pos)
{
	plat_flush();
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
