/* doortest.h - the door tests' fixture: the built door on a pseudo-terminal
 * against a host tree of its own (hostkit's doorrun.h), with each run's
 * prompts checked, and the notice the door composes. */
#ifndef QUILLET_TEST_DOORTEST_H
#define QUILLET_TEST_DOORTEST_H

#include "crowd.h"
#include "doorrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const std::string BIN;
extern const int UPLOADER;

/* A copy of the program at path that every user can run, for a test that
 * runs it as another user: a host may run the door as a user of its own,
 * and the build tree may be closed to him (a checkout in a private
 * directory).  Made once, in a directory of /tmp that goes at the exit. */
const std::string &runnable_by_all(const std::string &path);

/* A host of five nodes: node 1 the operator's (this node), the uploader
 * (user 3) on line on node 2 and hidden on node 4, node 5 naming him but
 * waiting for a call.  reasons is a reason list file of REASONS. */
struct DoorTest : ::testing::Test {
	HostTree h;
	std::string reasons;
	static std::vector<node_t> nodes(void);
	void SetUp() override;
	void TearDown() override { rm_rf(h.root); }
	/* the tree for the fixture's test: make_door_host's */
	void lay_out(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
	             const char *drop_name = "xtrn.dat");
	void write_reasons(const std::vector<std::string> &lines, const char *eol = "\r\n");
	std::string message_file(void) const { return h.msgs_dir + "0003.msg"; }
	uint16_t misc(int n) const { return read_node(h.node_file, n).misc; }
};

/* Runs the door with these arguments (and with prefix, such as a limit
 * setter, before it), answering each prompt in turn; gives the exit code
 * and the bytes on the screen in *screen.  A prompt that never came is a
 * failure of the test. */
int run_door(const DoorTest &t, const std::vector<std::string> &args,
             const std::vector<Step> &steps, std::string *screen = nullptr,
             const std::vector<std::string> &prefix = {});

std::string notice(const std::string &owner, const std::string &file,
                   const std::string &title, const std::string &text);
bool ends_with(const std::string &s, const std::string &tail);
/* A log line without its date and time, which must be this minute's. */
std::string undated(const std::string &line);

/* A crowd (crowd.h) of n that lost nothing: every notice delivered and
 * found once, every exit code the expected one, the mark following the
 * file, a log line for each. */
void expect_nothing_lost(const CrowdResult &r, int n);

/* The door (with /D) started on in_fd as fd 0 and out_fd as fd 1, and its
 * exit code once it ends (128 + the signal that ended it). */
pid_t start_streamed(const DoorTest &t, int in_fd, int out_fd);
int exit_code(pid_t pid);

/* The door (reasons X) started on a pty and taken to its reason menu, the
 * uploader answered; *ok is false when a prompt never came. */
Pty door_at_menu(const DoorTest &t, bool *ok);

/* A program of the system (in /usr/bin, /bin or /usr/sbin), or "" when it
 * is not installed. */
std::string system_program(const std::string &name);
/* A listening socket on 127.0.0.1, at a port of the system's choice, given
 * in *port; -1 when none could be made. */
int listen_local(int *port);
/* systemd-socket-activate (at activate) listening on 127.0.0.1 at a free
 * port, given in *port, as an inetd: a connection runs argv on it, with
 * PATH and settings ("NAME=value") for its environment.  Its output is
 * the Pty's: wait for "Listening on" before a client connects. */
Pty inetd_listener(const std::string &activate, const std::vector<std::string> &settings,
                   const std::vector<std::string> &argv, int *port);

#endif
