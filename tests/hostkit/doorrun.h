/* doorrun.h - the built door on a pseudo-terminal against a host tree: the
 * tree with its drop file and reason list file, what the door shows at its
 * prompts, and a run with each prompt answered in turn. */
#ifndef QUILLET_HOSTKIT_DOORRUN_H
#define QUILLET_HOSTKIT_DOORRUN_H

#include "hosttree.h"
#include "ptyrun.h"

#include <string>
#include <vector>

/* the file name and uploader prompts, and the menu's last bytes, after
 * which the door waits for the menu key */
extern const std::string FILE_PROMPT, USER_PROMPT, MENU_END;
/* the door's last bytes on a terminal when its colours are not the normal
 * ones: the normal colours again, for the shell that comes after */
extern const std::string COLOURS_BACK;

/* five reasons, title and text by turns, for a reason list file */
extern const std::vector<std::string> REASONS;

/* A host tree for the door: make_host's, the drop file d in node 1's
 * directory under drop_name (d's directories are the tree's unless set,
 * its node count is the tree's) and the reason list file of REASONS at
 * reasons_path. */
HostTree make_door_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                        DropSpec d = DropSpec(), const char *drop_name = "xtrn.dat");
std::string reasons_path(const HostTree &h);

struct Step { std::string wait_for, send; };

/* the prompts up to the menu key; no file name step when file is empty */
std::vector<Step> answer(const std::string &file, const std::string &owner, const std::string &key);
/* steps, and then a key at the pause prompt that a failure waits at */
extern const std::string PAUSE_PROMPT;
std::vector<Step> then_pause(std::vector<Step> steps);

/* Answers each prompt in turn, each looked for after the one before;
 * gives how many were seen and answered (steps.size() for all of them). */
size_t pty_answer(Pty &p, const std::vector<Step> &steps, int timeout_ms = 5000);

/* One whole run of the door at bin on node_dir with these arguments (and
 * prefix, such as a limit setter, before it), its prompts answered in
 * turn: the exit code, the bytes on the screen, the steps answered. */
struct DoorRun {
	int code;
	std::string screen;
	size_t answered;
};
DoorRun door_run(const std::string &bin, const std::string &node_dir,
                 const std::vector<std::string> &args, const std::vector<Step> &steps,
                 const std::vector<std::string> &prefix = {});

#endif
