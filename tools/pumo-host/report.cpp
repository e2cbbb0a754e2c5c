/* report.cpp - what the door left on the host when it ended: how it ended,
 * the text of every short message and node message waiting, as its user
 * will see it, and the nodes marked, each said as it is on the disk (a
 * mark with nothing behind it too).  The node is loaded with the kit's
 * initview and everything is read with tools/waiting, as quillet-pending
 * reads it, so nothing is emptied and no mark cleared: the door author can
 * look again, or run another door on the kept tree.  A door run with the
 * drop file of another kind of host could leave nothing, and the report
 * says so. */
#include "pumohost.h"
#include "waiting.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

static void say_end(int status)
{
	if (WIFEXITED(status)) {
		view_printf("The door ended with exit code %d.\n", WEXITSTATUS(status));
		return;
	}
	const char *name = sigabbrev_np(WTERMSIG(status));
	if (name)
		view_printf("The door was ended by SIG%s.\n", name);
	else
		view_printf("The door was ended by signal %d.\n", WTERMSIG(status));
}

/* a user as the report names him: "Modem Mouse (user 7)" */
static std::string user_text(unsigned user)
{
	return shown_name(username((uint16_t)user)) + " (user " + std::to_string(user) + ")";
}

/* the nodes whose record carries mark for user (any user when 0) */
static std::string marked(const std::vector<node_t> &nodes, const std::vector<bool> &readable,
                          uint16_t mark, unsigned user)
{
	std::string list;
	for (unsigned n = 1; n < nodes.size(); n++)
		if (readable[n] && (nodes[n].misc & mark) && (!user || nodes[n].useron == user))
			list += (list.empty() ? "" : " ") + std::to_string(n);
	return list;
}

/* "marked on nodes 2 4", "marked on node 2", "no node marked" */
static std::string marks_text(const std::string &list)
{
	if (list.empty())
		return "no node marked";
	return (list.find(' ') == std::string::npos ? "marked on node " : "marked on nodes ") + list;
}

static void show_file(const msg_file_t &f)
{
	if (f.link) {
		view_error("%s is a symbolic link: not followed", f.path.c_str());
		return;
	}
	long len;
	char *text = read_text(f, &len);
	if (text)
		view_message(text, (size_t)len);
	free(text);
}

static void show_short_messages(const std::vector<msg_file_t> &files,
                                const std::vector<node_t> &nodes, const std::vector<bool> &readable)
{
	for (auto &f : files) {
		std::string on = marks_text(marked(nodes, readable, MISC_SHORT_MSG, f.number));
		view_printf("\nShort messages for %s, %s:\n", user_text(f.number).c_str(), on.c_str());
		show_file(f);
	}
}

static void show_node_messages(const std::vector<msg_file_t> &files,
                               const std::vector<node_t> &nodes, const std::vector<bool> &readable)
{
	for (auto &f : files) {
		unsigned n = f.number;
		bool known = n < nodes.size() && readable[n];
		bool on_line = known
		            && (nodes[n].status == NODE_IN_USE || nodes[n].status == NODE_IN_USE_HIDDEN);
		view_printf("\nNode messages for node %u, %s, where %s on line:\n", n,
		            known && (nodes[n].misc & MISC_NODE_MSG) ? "marked" : "not marked",
		            on_line ? (user_text(nodes[n].useron) + " is").c_str() : "nobody is");
		show_file(f);
	}
}

/* marks with nothing behind them: the host would find nothing to show */
static void show_empty_marks(const std::vector<msg_file_t> &users,
                             const std::vector<msg_file_t> &node_files,
                             const std::vector<node_t> &nodes, const std::vector<bool> &readable)
{
	auto has = [](const std::vector<msg_file_t> &files, unsigned number) {
		auto is_it = [number](const msg_file_t &f) { return f.number == number; };
		return std::any_of(files.begin(), files.end(), is_it);
	};
	for (unsigned n = 1; n < nodes.size(); n++) {
		if (!readable[n])
			continue;
		if ((nodes[n].misc & MISC_SHORT_MSG) && !has(users, nodes[n].useron))
			view_printf("Node %u is marked for a short message to %s, but none waits.\n", n,
			            user_text(nodes[n].useron).c_str());
		if ((nodes[n].misc & MISC_NODE_MSG) && !has(node_files, n))
			view_printf("Node %u is marked for a node message, but none waits.\n", n);
	}
}

static std::string last_name(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

/* The files the kit loads the node from: a door that took them away
 * leaves nothing to look at, and the kit would end the report. */
static bool host_intact(const host_t &h)
{
	for (auto &path : { h.node_dir + DROP_FILE, h.tree.node_file, h.tree.name_file }) {
		struct stat st;
		if (stat(path.c_str(), &st) < 0 || !S_ISREG(st.st_mode)) {
			view_error("%s is gone: nothing more to show", path.c_str());
			return false;
		}
	}
	return true;
}

void report(const host_opts_t &o, const host_t &h, int status)
{
	view_printf("\n\n");             /* the door's last line may be unended */
	say_end(status);
	if (o.drop != DROP_NONE && o.drop != DROP_XTRN) {
		view_printf("A host that writes %s keeps no node file, user index or message files:\n"
		            "the door left nothing on it.\n", last_name(h.drop_path).c_str());
		return;
	}
	if (!host_intact(h) || setnodedir(h.node_dir.c_str()) < 0)
		return;
	initview();
	view_session();
	std::string dir;
	std::vector<msg_file_t> users, node_files;
	if (int error = list_messages(&dir, &users, &node_files)) {
		view_error("%s: %s", dir.c_str(), strerror(error));
		return;
	}
	std::vector<bool> readable;
	std::vector<node_t> nodes = node_records(&readable);
	show_short_messages(users, nodes, readable);
	show_node_messages(node_files, nodes, readable);
	bool marks = !marked(nodes, readable, MISC_SHORT_MSG | MISC_NODE_MSG, 0).empty();
	if (users.empty() && node_files.empty() && !marks) {
		view_printf("Nothing is waiting on the host.\n");
		return;
	}
	view_printf("\n");
	show_empty_marks(users, node_files, nodes, readable);
}
