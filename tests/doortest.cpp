/* doortest.cpp - the door tests' fixture. */
#include "doortest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

// Lays out a host tree for each test and runs the door against it in one of three ways: a whole
// scripted dialogue, a terminal left waiting at the menu, or a child process on descriptors the
// test supplies. Each way needs the tree from SetUp or lay_out first. The remaining helpers judge
// the results, and the copies made for other users are shared by all tests in the process.
const std::string BIN = QUILLET_BIN;

static std::string shared_dir;
static std::map<std::string, std::string> shared_copies;

static void remove_shared(void)
{
	rm_rf(shared_dir);
}

// The reference stays good while more programs are added, since a std::map doesn't move its
// elements.
const std::string &runnable_by_all(const std::string &path)
{
	auto known = shared_copies.find(path);
	if (known != shared_copies.end())
		return known->second;
	if (shared_dir.empty()) {
		shared_dir = make_temp_dir();
		chmod(shared_dir.c_str(), 0755);
		// Registered once, as shared_dir is no longer empty on later calls.
		atexit(remove_shared);
	}
	// The running number keeps programs with the same base name apart: the first copy is 0-name,
	// the second 1-name.
	std::string copy = shared_dir + std::to_string(shared_copies.size()) + "-" +
	                   path.substr(path.rfind('/') + 1);
	if (!write_file(copy, read_file(path)) || chmod(copy.c_str(), 0755) != 0)
		abort();
	return shared_copies[path] = copy;
}
const int UPLOADER = 3;

std::vector<node_t> DoorTest::nodes(void)
{
	node_t hidden = in_use(UPLOADER);
	hidden.status = NODE_IN_USE_HIDDEN;
	node_t gone = {};
	gone.useron = UPLOADER;
	return { in_use(1), in_use(UPLOADER), node_t{}, hidden, gone };
}

void DoorTest::SetUp()
{
	// Names stand in user number order: the third is UPLOADER's, and the empty fourth is a deleted
	// user.
	lay_out(nodes(), { "Sysop Sam", "Alice Adams", "Ugly Uploader", "", "Carol Cole",
	                   "Lonnie Longname" });
}

void DoorTest::lay_out(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                       const char *drop_name)
{
	h = make_door_host(nodes, users, DropSpec(), drop_name);
	reasons = reasons_path(h);
}

void DoorTest::write_reasons(const std::vector<std::string> &lines, const char *eol)
{
	write_file(reasons, join_lines(lines, eol));
}

int run_door(const DoorTest &t, const std::vector<std::string> &args,
             const std::vector<Step> &steps, std::string *screen,
             const std::vector<std::string> &prefix)
{
	DoorRun r = door_run(BIN, t.h.node_dir, args, steps, prefix);
	// answered doubles as the index of the first prompt that never came. The failure isn't fatal,
	// so screen and exit code still reach the caller.
	if (r.answered < steps.size())
		ADD_FAILURE() << "never saw " << steps[r.answered].wait_for << " in " << r.screen;
	if (screen)
		*screen = r.screen;
	return r.code;
}

std::string notice(const std::string &owner, const std::string &file,
                   const std::string &title, const std::string &text)
{
	return "\001h\001w" + owner + "\001b: \001n\001cYour file(s) \001c\001h" + file
	       + " \001n\001chave been removed because\001h\001w:\r\n\001h\001k[\0014\001w" + title
	       + "\001n\001h\001k] \001r- \001w" + text + "\r\n";
}

bool ends_with(const std::string &s, const std::string &tail)
{
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The last step sends nothing, which leaves the door waiting at its menu; the caller gets the
// terminal even when *ok is false.
Pty door_at_menu(const DoorTest &t, bool *ok)
{
	Pty p = pty_spawn({ BIN, t.reasons, "X" }, door_env(t.h.node_dir));
	*ok = pty_answer(p, { { USER_PROMPT, "ugly uploader\r" }, { MENU_END, "" } }) == 2;
	return p;
}

std::string undated(const std::string &line)
{
	struct tm tm = {};
	int end = 0;
	if (line.size() < 20 || line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':'
	    || line[16] != ':' || line[19] != ' '
	    || sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
	              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &end) != 6 || end != 20)
		return "undated: " + line;
	tm.tm_year -= 1900;
	tm.tm_mon -= 1;
	tm.tm_isdst = -1;
	/* time(2) reads a coarser clock than the door's, a tick behind it at most */
	long age = (long)(time(nullptr) - mktime(&tm));
	if (age < -1 || age > 60)
		return "stale: " + line;
	return line.substr(20);
}

void expect_nothing_lost(const CrowdResult &r, int n)
{
	EXPECT_EQ(r.lost, 0);
	EXPECT_EQ(r.delivered, n);
	EXPECT_EQ(r.shown_once, n);
	EXPECT_EQ(r.misplaced, 0);
	EXPECT_TRUE(r.mark_follows_file);
	EXPECT_EQ(r.bad_exits, 0);
	EXPECT_EQ(r.log_failures, 0);
	EXPECT_EQ(r.log_lines, n);
}

pid_t start_streamed(const DoorTest &t, int in_fd, int out_fd)
{
	std::vector<std::string> env = door_env(t.h.node_dir);
	// The environment strings are made before the fork, and env must outlive e, which only points
	// into it.
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in_fd, 0);
		dup2(out_fd, 1);
		std::vector<char *> e;
		for (auto &s : env)
			e.push_back(const_cast<char *>(s.c_str()));
		e.push_back(nullptr);
		char *argv[] = { const_cast<char *>(BIN.c_str()), const_cast<char *>(t.reasons.c_str()),
		                 const_cast<char *>("/D"), nullptr };
		execve(argv[0], argv, e.data());
		// Reached only when execve fails; _exit skips the atexit handlers, so the child doesn't
		// remove the parent's shared directory.
		_exit(127);
	}
	return pid;
}

int exit_code(pid_t pid)
{
	int st;
	waitpid(pid, &st, 0);
	// A door ended by signal 9 gives 137, as a shell would report it.
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string system_program(const std::string &name)
{
	for (const char *dir : { "/usr/bin/", "/bin/", "/usr/sbin/" })
		if (access((dir + name).c_str(), X_OK) == 0)
			return dir + name;
	return "";
}

int listen_local(int *port)
{
	int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof a;
	if (s < 0 || bind(s, (sockaddr *)&a, sizeof a) || listen(s, 4) || getsockname(s, (sockaddr *)&a, &len))
		return -1;
	*port = ntohs(a.sin_port);
	return s;
}

Pty inetd_listener(const std::string &activate, const std::vector<std::string> &settings,
                   const std::vector<std::string> &argv, int *port)
{
	int s = listen_local(port);
	if (s >= 0)
		close(s);                          /* the port, free for the listener */
	std::vector<std::string> run = { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", activate, "--inetd",
	                                 "--accept", "--listen=127.0.0.1:" + std::to_string(*port) };
	for (auto &setting : settings)
		run.insert(run.end(), { "-E", setting });
	run.insert(run.end(), argv.begin(), argv.end());
	return pipe_spawn(run, { "PATH=/usr/bin:/bin" });
}
