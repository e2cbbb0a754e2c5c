/* The door for telnet callers as a host's systemd runs it, from the pair of
 * units in examples/host: quillet.socket listens on 127.0.0.1 and accepts
 * each connection, quillet@.service runs the host's door command
 * (quillet-door.sh) on it.  systemd-analyze verify has nothing to say of
 * the pair, and the service's command line, started the way the socket
 * starts it, serves a telnet caller on a test host. */
#include "doortest.h"

#include <sstream>

static const std::string HOST = QUILLET_SOURCE_DIR "/examples/host/";
static const std::string SOCKET = "quillet.socket", SERVICE = "quillet@.service";

/* The values of key in a unit file of examples/host, in their order. */
static std::vector<std::string> unit_values(const std::string &unit, const std::string &key)
{
	std::vector<std::string> values;
	std::istringstream lines(read_file(HOST + unit));
	for (std::string l; std::getline(lines, l);)
		if (l.rfind(key + "=", 0) == 0)
			values.push_back(l.substr(key.size() + 1));
	return values;
}

/* The one value of key; a failure of the test when it is not there once. */
static std::string unit_value(const std::string &unit, const std::string &key)
{
	std::vector<std::string> values = unit_values(unit, key);
	EXPECT_EQ(values.size(), 1u) << unit << ": " << key;
	return values.empty() ? "" : values[0];
}

static std::vector<std::string> words(const std::string &line)
{
	std::vector<std::string> out;
	std::istringstream in(line);
	for (std::string w; in >> w;)
		out.push_back(w);
	return out;
}

/* The service's door command: the examples' script that it names
 * (doc/HOSTING.md copies it to the place the unit runs it from), and its
 * arguments. */
static std::vector<std::string> door_command(void)
{
	std::vector<std::string> exec = words(unit_value(SERVICE, "ExecStart"));
	if (!exec.empty())
		exec[0] = HOST + exec[0].substr(exec[0].rfind('/') + 1);
	return exec;
}

TEST(DoorUnits, SystemdFindsNothingToSayOfThePair)
{
	std::string analyze = system_program("systemd-analyze");
	if (analyze.empty())
		GTEST_SKIP() << "no systemd-analyze (Debian: systemd): the units are not verified";
	const std::vector<std::string> env = { "PATH=/usr/bin:/bin" };
	std::string dir = make_temp_dir(), out;
	/* whether verify can work here at all, on a unit that cannot be wrong */
	ASSERT_TRUE(write_file(dir + "probe.service", "[Service]\nExecStart=/bin/true\n"));
	if (pipe_run({ analyze, "verify", dir + "probe.service" }, env, &out) != 0 || !out.empty()) {
		rm_rf(dir);
		GTEST_SKIP() << "systemd-analyze verify cannot run here: " << out;
	}
	/* the pair as a host installs it, the door command where the service
	 * names it, which verify wants to find */
	std::vector<std::string> exec = door_command();
	ASSERT_FALSE(exec.empty());
	std::string service = read_file(HOST + SERVICE);
	size_t at = service.find("\nExecStart=") + 11;
	service.replace(at, service.find_first_of(" \n", at) - at, exec[0]);
	ASSERT_TRUE(write_file(dir + SERVICE, service));
	ASSERT_TRUE(write_file(dir + SOCKET, read_file(HOST + SOCKET)));
	EXPECT_EQ(pipe_run({ analyze, "verify", dir + SOCKET, dir + SERVICE }, env, &out), 0) << out;
	EXPECT_EQ(out, "");
	rm_rf(dir);
}

struct DoorUnitsTest : DoorTest {};

/* The socket on the loopback only, a service of its own for each
 * connection, the connection the door's standard input and output; the
 * service's command line with its environment, the tree, the door and the
 * reasons this test's, run by systemd-socket-activate as the socket would
 * run it; and a telnet caller through it to the notice. */
TEST_F(DoorUnitsTest, TheServiceServesATelnetCaller)
{
	EXPECT_EQ(unit_value(SOCKET, "ListenStream").rfind("127.0.0.1:", 0), 0u)
	    << "the door asks nobody for a password: listen on the loopback";
	EXPECT_EQ(unit_value(SOCKET, "Accept"), "yes");
	EXPECT_EQ(unit_value(SERVICE, "StandardInput"), "socket");
	EXPECT_EQ(unit_value(SERVICE, "StandardOutput"), "socket");

	std::string telnet = system_program("telnet"), activate = system_program("systemd-socket-activate");
	if (telnet.empty() || activate.empty())
		GTEST_SKIP() << "needs telnet and systemd-socket-activate (Debian: telnet, systemd)";
	std::vector<std::string> exec = door_command();
	ASSERT_FALSE(exec.empty());
	const std::vector<std::string> ours = { "BBS=" + h.root.substr(0, h.root.size() - 1),
	                                        "QUILLET=" + BIN, "REASONS=" + reasons };
	std::vector<std::string> settings = ours;
	for (auto &line : unit_values(SERVICE, "Environment"))
		for (auto &setting : words(line)) {
			std::string name = setting.substr(0, setting.find('=') + 1);
			bool overridden = false;
			for (auto &o : ours)
				overridden |= o.rfind(name, 0) == 0;
			if (!overridden)
				settings.push_back(setting);
		}
	int port = 0;
	Pty host = inetd_listener(activate, settings, exec, &port);
	ASSERT_TRUE(pty_wait_for(host, "Listening on")) << host.output;

	Pty p = pty_spawn({ telnet, "127.0.0.1", std::to_string(port) }, { "PATH=/usr/bin:/bin" });
	EXPECT_EQ(pty_answer(p, answer("bad.zip\r", "ugly uploader\r", "1")), 3u) << p.output << host.output;
	EXPECT_TRUE(pty_wait_for(p, "Connection closed", 8000)) << p.output;
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "BAD.ZIP", REASONS[0], REASONS[1]))
	    << host.output;
	pty_close(p);
	pty_close(host);
}
