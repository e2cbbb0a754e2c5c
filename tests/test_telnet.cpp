/* A caller on a TCP connection talks telnet: the door offers echo and
 * suppress-go-ahead before anything else, answers every negotiation once
 * and refuses all other options, never takes a command for keys however
 * the reads cut it, doubles 255 on the way out and reads CR NUL and CR LF
 * as Enter.  PUMO_TELNET overrides the kind of stream either way, and
 * the system tells the kind by the stream itself. */
#include "harness.h"
#include "platform/sys.h"
#include "telnetbytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

using namespace std::string_literals;

static const std::string OFFER = IAC WILL OPT_ECHO IAC WILL OPT_SGA;

struct TelnetTest : KitTest {
	/* a session whose stream is a TCP connection or not, with PUMO_TELNET
	 * set to said (unset when null) */
	void begin(bool tcp = true, const char *said = nullptr)
	{
		if (said)
			setenv("PUMO_TELNET", said, 1);
		else
			unsetenv("PUMO_TELNET");
		session_begin();
		plat_fake_tcp(tcp);
	}
	void TearDown() override
	{
		unsetenv("PUMO_TELNET");
		unsetenv("PUMO_CHARSET");
	}
};

TEST_F(TelnetTest, SpokenOnTcpUnlessTheHostSaysOtherwise)
{
	const struct { bool tcp; const char *said; bool telnet; } rows[] = {
		{ true, nullptr, true }, { true, "0", false }, { true, "yes", true },
		{ false, nullptr, false }, { false, "1", true }, { false, "", false },
	};
	for (auto &r : rows) {
		begin(r.tcp, r.said);
		plat_out("hi\xff", 3);
		plat_flush();
		EXPECT_EQ(out(), r.telnet ? OFFER + "hi\xff\xff" : "hi\xff") << r.tcp << " " << r.said;
	}
}

/* The offer goes at the first sleep, for a door that waits for a key
 * before it writes anything. */
TEST_F(TelnetTest, OfferedBeforeTheFirstKeyIsAwaited)
{
	begin();
	keys_at(1000, "k");
	EXPECT_EQ(getkey(0), 'k');
	EXPECT_EQ(out(), OFFER);
	EXPECT_EQ(out_time(0), 0u);
}

/* Commands mixed with keys, cut into two reads at every place. */
TEST_F(TelnetTest, CommandsAreNeverKeys)
{
	const struct { std::string sent, keys; } rows[] = {
		{ "a" IAC DO OPT_SGA "b"s, "ab"s },
		{ IAC WILL OPT_NAWS IAC SB OPT_NAWS "\0\x50\0\x18" IAC SE "c"s, "c"s },
		{ IAC SB OPT_TTYPE "\0xterm" IAC IAC IAC SE "d"s, "d"s },
		{ "e" IAC NOP IAC "\xf6" "f"s, "ef"s },                   /* NOP, AYT */
		{ "g" IAC IAC "h"s, "g\xffh"s },
		{ IAC SB OPT_NAWS "\x01" IAC DO OPT_ECHO "i"s, "i"s },               /* SE lost */
		{ "j\r\0k\r\nl\r"s, "j\rk\rl\r"s },
		{ "m\r" IAC NOP "\n\r\r\0"s, "m\r\r\r"s },
	};
	for (auto &r : rows) {
		for (size_t cut = 0; cut <= r.sent.size(); cut++) {
			begin();
			keys(r.sent.substr(0, cut));
			keys(r.sent.substr(cut));
			EXPECT_EQ(waiting_keys(), r.keys) << "cut at " << cut;
		}
	}
}

/* Each answer once, after the offer: none to a reply to the offer or to a
 * request that changes nothing, so door and client never loop. */
TEST_F(TelnetTest, NegotiationsAreAnsweredOnce)
{
	const struct { std::string sent, answers; } rows[] = {
		{ IAC DO OPT_ECHO IAC DO OPT_SGA IAC DO OPT_ECHO, "" },
		{ IAC DONT OPT_ECHO, "" },                                    /* the offer refused */
		{ IAC DO OPT_ECHO IAC DONT OPT_ECHO, IAC WONT OPT_ECHO },
		{ IAC DONT OPT_SGA IAC DO OPT_SGA IAC DO OPT_SGA, IAC WILL OPT_SGA },
		{ IAC DO OPT_NAWS IAC DO "\x00"s, IAC WONT OPT_NAWS IAC WONT "\x00"s },
		{ IAC DONT OPT_NAWS IAC WONT OPT_TTYPE, "" },
		{ IAC WILL OPT_TTYPE IAC WILL OPT_SGA, IAC DONT OPT_TTYPE IAC DONT OPT_SGA },
	};
	for (auto &r : rows) {
		begin();
		plat_flush();
		keys(r.sent);
		EXPECT_EQ(waiting_keys(), "");
		EXPECT_EQ(out(), OFFER + r.answers) << out().size();
	}
}

TEST_F(TelnetTest, CharsetFirstThenFraming)
{
	setenv("PUMO_CHARSET", "utf-8", 1);
	begin();
	plat_out("\xff\x82", 2);
	plat_flush();
	keys(IAC IAC "\xc3\xa9" "\xc2" IAC DO OPT_SGA "\xa0");
	EXPECT_EQ(out(), OFFER + "\xc2\xa0\xc3\xa9");
	EXPECT_EQ(waiting_keys(), "\x82\xff");                /* a 255 alone is no character */
}

/* An answer the stream cannot take at once goes before the next output. */
TEST_F(TelnetTest, AnswersWaitForAStreamThatTakesNothing)
{
	begin();
	bputs("a");
	plat_flush();
	plat_fake_stall(1);
	keys(IAC DO OPT_NAWS);
	bputs("b");
	plat_fake_stall(0);
	EXPECT_EQ(out(), OFFER + "a" IAC WONT OPT_NAWS "b");
}

/* On the real system: a TCP connection is told from a Unix socket and a
 * pipe by the stream itself. */

TEST(StreamKindTest, TcpIsToldFromAUnixSocketAndAPipe)
{
	int pair[2], pipe_ends[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	ASSERT_EQ(pipe(pipe_ends), 0);
	EXPECT_FALSE(plat_sys_linux.stream_tcp(plat_sys_linux.stream_fd(pair[0])));
	int own = plat_sys_linux.stream_fd(pipe_ends[0]);
	EXPECT_FALSE(plat_sys_linux.stream_tcp(own));

	int listener = socket(AF_INET, SOCK_STREAM, 0), caller = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof a;
	ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
	ASSERT_EQ(listen(listener, 1), 0);
	ASSERT_EQ(getsockname(listener, (sockaddr *)&a, &len), 0);
	ASSERT_EQ(connect(caller, (sockaddr *)&a, sizeof a), 0);
	int line = accept(listener, nullptr, nullptr);
	EXPECT_TRUE(plat_sys_linux.stream_tcp(plat_sys_linux.stream_fd(line)));
	for (int fd : { pair[0], pair[1], pipe_ends[0], pipe_ends[1], own, listener, caller, line })
		close(fd);
}
