/* doorrun.cpp - the built door on a pseudo-terminal. */
#include "doorrun.h"

// Lays out a host tree for the door, starts the door on a pseudo-terminal and plays a list of
// prompt and reply steps against it. The prompt texts here are what the steps wait for, so they
// must match the door's output byte for byte.
const std::string FILE_PROMPT = "FileName you are removing: ";
const std::string COLOURS_BACK = "\x1b[0m";
const std::string USER_PROMPT = "User Who Uploaded this File: ";
const std::string MENU_END = "\x1b[0m\x1b[1m\x1b[30m" + std::string(80, '\xdf')
                             + "\x1b[0m\x1b[47m\x1b[30m";

const std::vector<std::string> REASONS = {
	"Duplicate", "Already in the file areas",
	"Corrupt", "The archive fails its test",
	"Commercial", "Commercial software may not be shared",
	"Incomplete", "Parts of the set are missing",
	"Wrong area", "Uploaded to the wrong file area",
};

HostTree make_door_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                        DropSpec d, const char *drop_name)
{
	HostTree h = make_host(nodes, users);
	if (d.ctrl_dir.empty())
		d.ctrl_dir = h.ctrl_dir;
	if (d.data_dir.empty())
		d.data_dir = h.data_dir;
	// Set even when the caller filled it in, so the drop file agrees with the node records
	// written.
	d.sys_nodes = std::to_string(nodes.size());
	write_file(h.node_dir + drop_name, drop_file(d));
	write_file(reasons_path(h), join_lines(REASONS));
	return h;
}

std::string reasons_path(const HostTree &h)
{
	return h.root + "reasons.txt";
}

std::vector<Step> answer(const std::string &file, const std::string &owner, const std::string &key)
{
	std::vector<Step> s;
	if (!file.empty())
		s.push_back({ FILE_PROMPT, file });
	s.push_back({ USER_PROMPT, owner });
	s.push_back({ MENU_END, key });
	return s;
}

const std::string PAUSE_PROMPT = "[Hit a key] ";

std::vector<Step> then_pause(std::vector<Step> steps)
{
	steps.push_back({ PAUSE_PROMPT, "k" });
	return steps;
}

size_t pty_answer(Pty &p, const std::vector<Step> &steps, int timeout_ms)
{
	// Search start in the output: it moves past each prompt matched, so a repeated prompt needs a
	// second showing to count.
	size_t from = 0, done = 0;
	for (auto &s : steps) {
		if (!pty_wait_for(p, s.wait_for, timeout_ms, from))
			break;
		from = p.output.find(s.wait_for, from) + s.wait_for.size();
		pty_send(p, s.send);
		done++;
	}
	return done;
}

DoorRun door_run(const std::string &bin, const std::string &node_dir,
                 const std::vector<std::string> &args, const std::vector<Step> &steps,
                 const std::vector<std::string> &prefix)
{
	std::vector<std::string> argv = prefix;
	argv.push_back(bin);
	argv.insert(argv.end(), args.begin(), args.end());
	Pty p = pty_spawn(argv, door_env(node_dir));
	DoorRun r;
	r.answered = pty_answer(p, steps);
	// Waited for even when a prompt never came; a door still running after 8 seconds is killed and
	// gives -1.
	r.code = pty_wait_exit(p, 8000);
	r.screen = p.output;
	pty_close(p);
	return r;
}
