/* The door at the shell: --help and --version need no host and come before
 * the VELMNODE test; only the first argument is looked at for them.  An
 * unknown option there is refused as early. */
#include "ptyrun.h"

#include <gtest/gtest.h>

#include <sstream>

static const std::string BIN = QUILLET_BIN;

static int run(const std::vector<std::string> &args, std::string *output)
{
	std::vector<std::string> argv = { BIN };
	argv.insert(argv.end(), args.begin(), args.end());
	Pty p = pty_spawn(argv, { "PATH=/usr/bin:/bin" });
	int code = pty_wait_exit(p);
	*output = p.output;
	pty_close(p);
	return code;
}

TEST(DoorHelp, HelpNamesArgumentsEnvironmentAndDocs)
{
	for (const char *flag : { "--help", "-h" }) {
		std::string out;
		EXPECT_EQ(run({ flag }, &out), 0) << flag;
		EXPECT_EQ(out.rfind("Usage: quillet REASON-FILE /D\r\n       quillet REASON-FILE FILESPEC\r\n", 0), 0u)
		    << out;
		for (const char *word : { "/D", "FILESPEC", "VELMNODE", "QUILLET_LOG", "quillet(1)",
		                          "/share/doc/quillet/README.md" })
			EXPECT_NE(out.find(word), std::string::npos) << word;
		std::istringstream lines(out);
		for (std::string l; std::getline(lines, l);)
			EXPECT_LE(l.size(), 81u) << l;                   /* 80 and the CR */
	}
}

TEST(DoorHelp, VersionGivesDoorAndKit)
{
	std::string out;
	EXPECT_EQ(run({ "--version" }, &out), 0);
	EXPECT_EQ(out, "quillet 1.1\r\nPUMO door kit 2.32\r\n");
}

TEST(DoorHelp, OnlyTheFirstArgumentAsksForHelp)
{
	const std::string NO_ENV = "Can't find \"VELMNODE\" environment variable\r\n";
	for (std::vector<std::string> args : { std::vector<std::string>{ "reasons.txt", "--help" },
	                                       { "reasons.txt", "-h", "--version" } }) {
		std::string out;
		EXPECT_EQ(run(args, &out), 1);
		EXPECT_EQ(out, NO_ENV);
	}
}

TEST(DoorHelp, UnknownOptionIsRefusedWithTheUsage)
{
	const std::string USAGE = "Usage: quillet REASON-FILE /D\r\n       quillet REASON-FILE FILESPEC\r\n";
	for (std::string option : { "--bogus", "--HELP", "--", "-x", "-help" }) {
		/* standard error alone: standard output goes to /dev/null */
		Pty p = pty_spawn({ "/bin/sh", "-c", "\"$0\" \"$1\" 2>&1 >/dev/null", BIN, option },
		                  { "PATH=/usr/bin:/bin" });
		EXPECT_EQ(pty_wait_exit(p), 2) << option;
		EXPECT_EQ(p.output, "quillet: unknown option '" + option + "'\r\n" + USAGE) << option;
		pty_close(p);
	}
	/* what it echoes is shown, never sent to the terminal */
	Pty p = pty_spawn({ "/bin/sh", "-c", "\"$0\" \"$1\" 2>&1 >/dev/null", BIN, "--\x1b]0;x\a\x9b" },
	                  { "PATH=/usr/bin:/bin" });
	EXPECT_EQ(pty_wait_exit(p), 2);
	EXPECT_EQ(p.output, "quillet: unknown option '--^[]0;x^G\\x9b'\r\n" + USAGE);
	pty_close(p);
	/* a reason list file is any other name: one that looks like an option
	 * is reached with a path */
	const std::string NO_ENV = "Can't find \"VELMNODE\" environment variable\r\n";
	for (std::string name : { "./-x", "-", "-1" }) {
		std::string out;
		EXPECT_EQ(run({ name, "X" }, &out), 1) << name;
		EXPECT_EQ(out, NO_ENV) << name;
	}
}
