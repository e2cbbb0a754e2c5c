/* harness.cpp - the fake platform's test side. */
#include "harness.h"

#include <setjmp.h>
#include <string.h>

#include <vector>

static std::string out_bytes, err_bytes;
static std::vector<std::pair<uint64_t, std::string>> schedule;
static jmp_buf *exit_jump;
void (*test_on_idle)(void);

static void sink(int fd, const char *buf, size_t n)
{
	(fd == 2 ? err_bytes : out_bytes).append(buf, n);
}

static void on_idle(void)
{
	for (auto it = schedule.begin(); it != schedule.end();) {
		if (plat_fake_ms() >= it->first) {
			plat_feed(it->second.data(), it->second.size());
			it = schedule.erase(it);
		} else {
			++it;
		}
	}
	if (test_on_idle)
		test_on_idle();
}

static void on_exit(int code)
{
	if (!exit_jump) {
		ADD_FAILURE() << "the kit ended the program (code " << code << ") outside run_exit";
		abort();
	}
	plat_flush();
	longjmp(*exit_jump, code + 1);
}

#define ZERO(x) memset((void *)&(x), 0, sizeof(x))

static void reset_globals(void)
{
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
}

void kit_reset(void)
{
	plat_fake(1);
	plat_reset();
	reset_globals();
	out_bytes.clear();
	err_bytes.clear();
	schedule.clear();
	test_on_idle = nullptr;
	/* what initdata leaves for a system operator, so that a wait for a key
	 * is not ended at once by the zero limits */
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	mnehigh = 15;
	mnelow = 2;
	plat_sink = sink;
	plat_on_idle = on_idle;
	plat_exit_hook = on_exit;
}

std::string out(void)
{
	plat_flush();
	return out_bytes;
}

std::string err(void)
{
	plat_flush();
	return err_bytes;
}

std::string take_out(void)
{
	std::string s = out();
	out_bytes.clear();
	return s;
}

void keys(const std::string &bytes)
{
	plat_feed(bytes.data(), bytes.size());
}

void keys_at(uint64_t at_ms, const std::string &bytes)
{
	schedule.emplace_back(at_ms, bytes);
}

uint64_t now_ms(void)
{
	return plat_fake_ms();
}

int run_exit(const std::function<void()> &fn)
{
	jmp_buf jb;
	jmp_buf *outer = exit_jump;
	exit_jump = &jb;
	int r = setjmp(jb);
	if (r == 0) {
		fn();
		exit_jump = outer;
		return -1;
	}
	exit_jump = outer;
	return r - 1;
}

void ansi_caller(void)
{
	user_misc = 3;
	user_rows = 24;
	curatr = 7;
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	mnehigh = 15;
	mnelow = 2;
}

std::string ca(char c)
{
	return std::string("\x01") + c;
}

std::string dos(const std::string &text)
{
	std::string s;
	for (char c : text) {
		if (c == '\n')
			s += '\r';
		s += c;
	}
	return s;
}
