/* The built door's start-up roads, driven through a pseudo-terminal: the
 * exact bytes and exit codes, in raw and in the pty's default cooked mode. */
#include "doortest.h"

// A case gives the arguments after the program's name, whether VELMNODE is set, and the full
// output and exit code expected. The output is compared whole, so one stray byte fails the case.
struct StartCase { std::vector<std::string> args; bool env; std::string bytes; int code; };

TEST(DoorStartup, EnvironmentAndUsage)
{
	const std::string NO_ENV = "Can't find \"VELMNODE\" environment variable\r\n";
	const std::string USAGE = "\r\r\nERROR - Usage: quillet cfg-file [options] filespec \r\n";
	const StartCase rows[] = {
		{ {}, false, NO_ENV, 1 },                       /* environment comes first */
		{ { "reasons.txt", "/D" }, false, NO_ENV, 1 },
		{ {}, true, USAGE, 2 },
		{ { "reasons.txt" }, true, USAGE, 2 },
	};
	// Both modes expect the same bytes, so the terminal's own newline translation must not show in
	// the output.
	for (bool raw : { false, true }) {
		for (auto &r : rows) {
			std::vector<std::string> argv = { BIN };
			argv.insert(argv.end(), r.args.begin(), r.args.end());
			std::vector<std::string> env = { "PATH=/usr/bin:/bin" };
			if (r.env)
				env.push_back("VELMNODE=/tmp/nowhere");
			Pty p = pty_spawn(argv, env, raw ? PTY_RAW : 0);
			int code = pty_wait_exit(p);
			EXPECT_EQ(code, r.code);
			EXPECT_EQ(p.output, r.bytes) << (raw ? "raw" : "cooked");
			pty_close(p);
		}
	}
}

TEST(DoorStartup, OverlongNodeDirectoryIsRefused)
{
	// 126 is the longest length accepted and 127 the first refused. The exit code is 1 for the
	// three lengths, so the message alone tells a refused length from a later failure.
	for (size_t len : { 126u, 127u, 500u }) {
		std::string dir(len, 'n');
		dir[0] = '/';
		Pty p = pty_spawn({ BIN, "r.txt", "/D" }, { "PATH=/bin", "VELMNODE=" + dir });
		int code = pty_wait_exit(p);
		EXPECT_EQ(code, 1) << len;
		if (len > 126)
			EXPECT_NE(p.output.find("\"VELMNODE\" environment variable is too long"), std::string::npos);
		else
			EXPECT_EQ(p.output.find("too long"), std::string::npos) << p.output;
		pty_close(p);
	}
}
