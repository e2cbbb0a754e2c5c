/* fuzzhost.cpp - the session around every fuzz input. */
#include "fuzzhost.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HostTree fuzz_host;
static std::string node_file_bytes, name_file_bytes;   /* as built */

static const size_t OUTPUT_KEPT = 1 << 20, KEYS_PER_IDLE = 64;
static const unsigned ENTERS_BEFORE_HANGUP = 4000;

static const uint8_t *script;
static size_t script_left;
static int hangup_when_done;
static unsigned enters;
static int16_t node_fd = -1;
static int fds_at_begin;

/* Every idle of the fake clock: when no key is waiting, give the next few
 * bytes of the script, then Enter, then hang up. */
static void on_idle(void)
{
	if (plat_kbhit())
		return;
	if (script_left) {
		size_t n = script_left < KEYS_PER_IDLE ? script_left : KEYS_PER_IDLE;
		plat_feed((const char *)script, n);
		script += n;
		script_left -= n;
		return;
	}
	if (hangup_when_done || ++enters > ENTERS_BEFORE_HANGUP) {
		plat_feed_hangup();
		return;
	}
	plat_feed("\r", 1);
}

static void remove_tree(void)
{
	if (node_fd >= 0)
		plat_close(node_fd);
	rm_rf(fuzz_host.root);
}

static void build_tree(void)
{
	node_t hidden = in_use(3, ACTION_READING_MESSAGES);
	hidden.status = NODE_IN_USE_HIDDEN;
	node_t waiting = {};
	HostTree &f = fuzz_host;
	f = make_host({ in_use(1), in_use(2, ACTION_EXTERNAL_PROGRAM), waiting, hidden },
	              { "Sysop Sam", "Alice Adams", "Hidden Hal", "" });
	node_file_bytes = read_file(f.node_file);
	name_file_bytes = read_file(f.name_file);
	int denied;
	node_fd = (int16_t)plat_open(f.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
	if (node_fd < 0) {
		fprintf(stderr, "cannot open %s\n", f.node_file.c_str());
		abort();
	}
	plat_init();                    /* its own pipe, once, before any count */
	atexit(remove_tree);
}

/* The files of the tree as built: whatever the last input changed goes. */
static void restore_tree(void)
{
	HostTree &f = fuzz_host;
	const std::string &nodes = node_file_bytes;
	if (plat_pwrite(node_fd, nodes.data(), nodes.size(), 0) != (long)nodes.size()
	    || plat_truncate(node_fd, (long)nodes.size()) != 0) {
		fprintf(stderr, "cannot restore %s\n", f.node_file.c_str());
		abort();
	}
	if (read_file(f.name_file) != name_file_bytes)
		write_file(f.name_file, name_file_bytes);
	if (DIR *d = opendir(f.msgs_dir.c_str())) {
		while (struct dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				unlink((f.msgs_dir + e->d_name).c_str());
		closedir(d);
	}
	unlink((f.node_dir + "intrvelm.dat").c_str());
}

void fuzz_begin(void)
{
	plat_fake(1);                   /* before anything can touch the terminal */
	if (fuzz_host.root.empty())
		build_tree();
	restore_tree();
	session_begin(OUTPUT_KEPT);
	script = nullptr;
	script_left = 0;
	hangup_when_done = 0;
	enters = 0;
	plat_on_idle = on_idle;

	HostTree &f = fuzz_host;
	snprintf(node_dir, sizeof node_dir, "%s", f.node_dir.c_str());
	snprintf(ctrl_dir, sizeof ctrl_dir, "%s", f.ctrl_dir.c_str());
	snprintf(data_dir, sizeof data_dir, "%s", f.data_dir.c_str());
	strcpy(user_name, "Sysop Sam");
	strcpy(sys_op, "Sysop Sam");
	strcpy(sys_guru, "The Guru");
	nodefile = node_fd;
	sys_nodes = 4;
	node_num = 1;
	user_number = 1;
	name_len = 25;
	ansi_caller();
	timeleft = 3600;
	starttime = plat_time();
	fds_at_begin = open_fds();
}

void fuzz_keys(const uint8_t *s, size_t n, int hangup)
{
	script = s;
	script_left = n;
	hangup_when_done = hangup;
}

void fuzz_end(void)
{
	plat_flush();
	script = nullptr;
	script_left = 0;
	FUZZ_CHECK(open_fds() == fds_at_begin);
	/* the external program names, which the kit never frees */
	kit_reset_session();
}

void fuzz_fail(const char *what, const char *file, int line)
{
	fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
	abort();
}
