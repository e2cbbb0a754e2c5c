/* The built door on a caller's TCP connection speaks telnet: against a
 * peer written here, on a real connection through 127.0.0.1, with its
 * commands in every position and a byte a write; and once with the
 * system's telnet client on a pseudo-terminal, started the way
 * doc/HOSTING.md tells an operator to try the door. */
#include "doortest.h"
#include "telnetbytes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <time.h>


using namespace std::string_literals;

struct DoorTelnetTest : DoorTest {};

/* The caller's end of the connection: what came, split into the data and
 * the commands, IAC IAC taken as the byte 255. */
struct Peer {
	int fd = -1;
	std::string raw, data, commands;
	size_t parsed = 0;

	void parse(void)
	{
		while (parsed < raw.size()) {
			unsigned char c = (unsigned char)raw[parsed];
			if (c != 0xff) {
				data += (char)c;
				parsed++;
				continue;
			}
			if (parsed + 1 >= raw.size())
				return;
			unsigned char verb = (unsigned char)raw[parsed + 1];
			size_t len = verb == 0xff ? 2 : verb >= 0xfb ? 3 : 2;
			if (parsed + len > raw.size())
				return;
			if (verb == 0xff)
				data += '\xff';
			else
				commands += raw.substr(parsed, len);
			parsed += len;
		}
	}
	/* reads until needle is in the data; false on the end or a timeout */
	bool wait_for(const std::string &needle, int ms = 5000)
	{
		while (data.find(needle) == std::string::npos) {
			pollfd p = { fd, POLLIN, 0 };
			char buf[4096];
			ssize_t n = poll(&p, 1, ms) == 1 ? read(fd, buf, sizeof buf) : -1;
			if (n <= 0)
				return false;
			raw.append(buf, (size_t)n);
			parse();
		}
		return true;
	}
	/* a byte a write, a little apart, so that the door reads them apart */
	void type(const std::string &bytes)
	{
		for (char c : bytes) {
			EXPECT_EQ(write(fd, &c, 1), 1);
			struct timespec gap = { 0, 2000000 };
			nanosleep(&gap, nullptr);
		}
	}
};

/* A caller's TCP connection through 127.0.0.1: his end in peer->fd, the
 * door's in *line; false when none could be made. */
static bool connect_caller(Peer *peer, int *line)
{
	int port = 0, s = listen_local(&port);
	if (s < 0)
		return false;
	peer->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_port = htons((uint16_t)port);
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bool ok = connect(peer->fd, (sockaddr *)&a, sizeof a) == 0;
	int one = 1;
	setsockopt(peer->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	*line = ok ? accept4(s, nullptr, nullptr, SOCK_CLOEXEC) : -1;
	close(s);
	return *line >= 0;
}

TEST_F(DoorTelnetTest, DoorSpeaksTelnetOnATcpConnection)
{
	lay_out(nodes(), { "Sysop Sam", "Alice Adams", "Ugly\xffUploader" });
	Peer peer;
	int line;
	ASSERT_TRUE(connect_caller(&peer, &line));
	pid_t pid = start_streamed(*this, line, line);
	close(line);

	ASSERT_TRUE(peer.wait_for("Quillet"));
	EXPECT_EQ(peer.raw.substr(0, 6), IAC WILL OPT_ECHO IAC WILL OPT_SGA);   /* before anything else */
	peer.type(IAC DO OPT_ECHO IAC DO OPT_SGA IAC WILL OPT_NAWS IAC SB OPT_NAWS "\0\x50\0\x18"s IAC SE IAC WILL OPT_TTYPE);
	ASSERT_TRUE(peer.wait_for(FILE_PROMPT));
	peer.type("big" IAC NOP "demo" IAC DO OPT_SGA ".zip" IAC DO OPT_NAWS "\r\0"s);
	ASSERT_TRUE(peer.wait_for(USER_PROMPT));
	peer.type("ugly" IAC IAC "Uploader\r\n");
	ASSERT_TRUE(peer.wait_for(MENU_END));
	peer.type("1");
	peer.wait_for("the end", 8000);
	EXPECT_EQ(exit_code(pid), 1);
	close(peer.fd);

	/* each answer once, and no command but the answers */
	EXPECT_EQ(peer.commands, IAC WILL OPT_ECHO IAC WILL OPT_SGA IAC DONT OPT_NAWS IAC DONT OPT_TTYPE IAC WONT OPT_NAWS);
	EXPECT_NE(peer.data.find("BIGDEMO.ZIP"), std::string::npos);
	EXPECT_NE(peer.data.find("Ugly\xffuploader"), std::string::npos);    /* its echo framed */
	EXPECT_EQ(read_file(message_file()), notice("Ugly\xffuploader", "BIGDEMO.ZIP", REASONS[0], REASONS[1]));
}

/* doc/HOSTING.md's way to try the door over telnet, on a port of this test:
 * a listener that runs the door for each connection on that connection,
 * and the system's telnet client on a pty, typing at the prompts.  Ctrl-U
 * reaches the door only from a client that works a character at a time,
 * and the name typed in lower case shows only the door's echo of it,
 * capitalised, never a local echo. */
TEST_F(DoorTelnetTest, TelnetClientTypesAtTheMenu)
{
	std::string telnet = system_program("telnet"), activate = system_program("systemd-socket-activate");
	if (telnet.empty() || activate.empty())
		GTEST_SKIP() << "needs telnet and systemd-socket-activate (Debian: telnet, systemd)";
	int port = 0;
	Pty host = inetd_listener(activate, { "VELMNODE=" + h.node_dir }, { BIN, reasons, "/D" }, &port);
	ASSERT_TRUE(pty_wait_for(host, "Listening on")) << host.output;

	Pty p = pty_spawn({ telnet, "127.0.0.1", std::to_string(port) }, { "PATH=/usr/bin:/bin" });
	size_t answered = pty_answer(p, { { FILE_PROMPT, "bigdemo.zip\r" }, { USER_PROMPT, "\x15" },
	                                  { USER_PROMPT, "ugly uploader\r" }, { MENU_END, "1" } });
	EXPECT_EQ(answered, 4u) << p.output;
	EXPECT_TRUE(pty_wait_for(p, "Connection closed", 8000)) << p.output;
	EXPECT_NE(p.output.find("Node  2: "), std::string::npos);
	EXPECT_EQ(p.output.find("ugly uploader"), std::string::npos);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "BIGDEMO.ZIP", REASONS[0], REASONS[1]));
	pty_close(p);
	pty_close(host);
}

/* A host that hands the door the caller's socket by its number, as
 * DOOR32.SYS's comm type 2 does: the program runs with the socket as
 * descriptor 5, no VELMNODE, its standard input /dev/null and its standard
 * output and error on a pipe, the host's own, read into *host once it
 * ended. */
struct HandedSocket {
	pid_t pid;
	int host_fd;
};

static HandedSocket start_on_handle(const std::vector<std::string> &argv, int line)
{
	int out[2];
	EXPECT_EQ(pipe(out), 0);
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		dup2(out[1], 1);
		dup2(out[1], 2);
		if (line == 5)
			fcntl(line, F_SETFD, 0);           /* dup2 would leave it close-on-exec */
		else
			dup2(line, 5);
		std::vector<char *> a;
		for (auto &s : argv)
			a.push_back(const_cast<char *>(s.c_str()));
		a.push_back(nullptr);
		char *env[] = { const_cast<char *>("PATH=/usr/bin:/bin"), nullptr };
		execve(a[0], a.data(), env);
		_exit(127);
	}
	close(out[1]);
	return { pid, out[0] };
}

static std::string read_to_end(int fd)
{
	std::string all;
	char buf[4096];
	for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
		all.append(buf, (size_t)n);
	close(fd);
	return all;
}

TEST_F(DoorTelnetTest, Door32SysHandsTheSocketByItsNumber)
{
	CallerSpec c;
	c.comm = "2";
	c.handle = "5";
	c.alias = "Alice Adams";
	std::string drop = h.node_dir + "door32.sys";
	write_file(drop, join_lines(door32_lines(c)));
	/* what the caller waits for, types and sees after */
	const struct { std::vector<std::string> argv; std::string says, type, then; int code; std::string host; } runs[] = {
		{ { TINY_DOOR_BIN, drop, "names", "drop", "key" }, "files=0\r\nuser=Alice Adams", "x", "key=78", 0, "" },
		{ { BIN, drop, reasons, "/D" }, "keeps none.\r\n\x1b[31m\x1b[1m[Hit a key]", " ", "", 1,
		  "Quillet needs a BBS host that keeps a node file, a user index\r\n"
		  "and message files, as one that writes XTRN.DAT does: this one\r\nkeeps none.\r\n" },
	};
	for (auto &r : runs) {
		SCOPED_TRACE(r.argv[0]);
		Peer peer;
		int line;
		ASSERT_TRUE(connect_caller(&peer, &line));
		HandedSocket door = start_on_handle(r.argv, line);
		close(line);
		ASSERT_TRUE(peer.wait_for(r.says)) << peer.data << read_to_end(door.host_fd);
		EXPECT_EQ(peer.raw.substr(0, 6), IAC WILL OPT_ECHO IAC WILL OPT_SGA);
		peer.type(r.type);
		EXPECT_TRUE(peer.wait_for(r.then)) << peer.data;
		EXPECT_EQ(exit_code(door.pid), r.code);
		EXPECT_EQ(read_to_end(door.host_fd), r.host);
		close(peer.fd);
	}
}
