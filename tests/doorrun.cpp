/* doorrun.cpp - the built door on a pseudo-terminal. */
#include "doorrun.h"

// Builds a host tree of five nodes and six users for each test, then plays a scripted dialogue
// with the door on a pseudo-terminal. SetUp must run before run_door, which takes the node
// directory from the fixture's tree; answer makes the usual steps and notice the text to compare
// with.
const std::string BIN = QUILLET_BIN;
const int UPLOADER = 3;

// Lines go in pairs, a title and then its text, so an entry is added or removed as two lines.
const std::vector<std::string> REASONS = {
	"Duplicate", "Already in the file areas",
	"Corrupt", "The archive fails its test",
	"Commercial", "Commercial software may not be shared",
	"Incomplete", "Parts of the set are missing",
	"Wrong area", "Uploaded to the wrong file area",
};

const std::string FILE_PROMPT = "FileName you are removing: ";
const std::string USER_PROMPT = "User Who Uploaded this File: ";
const std::string MENU_END = "\x1b[0m\x1b[1m\x1b[30m" + std::string(80, '\xdf')
                             + "\x1b[0m\x1b[47m\x1b[30m";

std::vector<node_t> DoorTest::nodes(void)
{
	node_t hidden = in_use(UPLOADER);
	hidden.status = NODE_IN_USE_HIDDEN;
	// All zero but for the user number, so a search of the nodes by user number alone would count
	// this one too.
	node_t gone = {};
	gone.useron = UPLOADER;
	return { in_use(1), in_use(UPLOADER), node_t{}, hidden, gone };
}

void DoorTest::SetUp()
{
	h = make_host(nodes(), { "Sysop Sam", "Alice Adams", "Ugly Uploader", "", "Carol Cole",
	                         "Lonnie Longname" });
	DropSpec d;
	d.ctrl_dir = h.ctrl_dir;
	d.data_dir = h.data_dir;
	// Must agree with the number of records nodes() returns.
	d.sys_nodes = "5";
	write_file(h.node_dir + "xtrn.dat", join_lines(drop_lines(d)));
	reasons = h.root + "reasons.txt";
	write_reasons(REASONS);
}

void DoorTest::write_reasons(const std::vector<std::string> &lines, const char *eol)
{
	write_file(reasons, join_lines(lines, eol));
}

int run_door(const DoorTest &t, const std::vector<std::string> &args,
             const std::vector<Step> &steps, std::string *screen,
             const std::vector<std::string> &prefix)
{
	std::vector<std::string> argv = prefix;
	argv.push_back(BIN);
	argv.insert(argv.end(), args.begin(), args.end());
	Pty p = pty_spawn(argv, door_env(t.h.node_dir));
	size_t from = 0;
	for (auto &s : steps) {
		bool seen = pty_wait_for(p, s.wait_for, 5000, from);
		EXPECT_TRUE(seen) << "never saw " << s.wait_for << " in " << p.output;
		if (!seen)
			break;
		// The next search starts behind this prompt, so an earlier showing can't satisfy a later
		// step: FILE_PROMPT has 27 characters, and found at 100 it moves from to 127.
		from = p.output.find(s.wait_for, from) + s.wait_for.size();
		pty_send(p, s.send);
	}
	int code = pty_wait_exit(p, 8000);
	if (screen)
		*screen = p.output;
	pty_close(p);
	return code;
}

std::string notice(const std::string &owner, const std::string &file,
                   const std::string &title, const std::string &text)
{
	// An octal escape ends after three digits, so \0014 is byte 1 followed by the character 4.
	return "\001h\001w" + owner + "\001b: \001n\001cYour file(s) \001c\001h" + file
	       + " \001n\001chave been removed because\001h\001w:\r\n\001h\001k[\0014\001w" + title
	       + "\001n\001h\001k] \001r- \001w" + text + "\r\n";
}

bool ends_with(const std::string &s, const std::string &tail)
{
	// The size test comes first because the unsigned subtraction would wrap for a tail longer than
	// s.
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Step> answer(const std::string &file, const std::string &owner, const std::string &key)
{
	std::vector<Step> s;
	// An empty file name leaves the file prompt out of the script.
	if (!file.empty())
		s.push_back({ FILE_PROMPT, file });
	s.push_back({ USER_PROMPT, owner });
	s.push_back({ MENU_END, key });
	return s;
}
