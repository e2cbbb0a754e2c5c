/* crowd.h - many doors delivering at once, as a busy host sees them: door
 * processes on pseudo-terminals of their own, all taken to the reason menu
 * first and then sent their reason together, each delivering a notice of
 * its own (its file spec names it) to one uploader who is on line on two
 * nodes; meanwhile a host-like poller on his first node shows and empties
 * his message file whenever that node is marked (flock, clear the mark,
 * read, truncate, as a host does), and two record flippers keep changing
 * another node's record.  For the soak test and the benchmark alike.  The
 * same crowd of quillet-notify commands, a script's batch of rejected
 * files, all started while his message file is held and so delivering
 * together the moment it is let go. */
#ifndef QUILLET_HOSTKIT_CROWD_H
#define QUILLET_HOSTKIT_CROWD_H

#include <string>

struct CrowdResult {
	int doors;               /* or commands */
	int delivered;           /* said "Found!" and no error of the message file;
	                          * a command: exit code 0, and nothing said */
	int lost;                /* the message file could not be opened or written
	                          * (a command's exit code 3) */
	int bad_exits;           /* an exit code other than the notice step's 1, a
	                          * command's other than 0 */
	int log_failures;        /* the log file could not be written */
	int shown_once;          /* delivered notices found exactly once, shown or left */
	int misplaced;           /* notices found twice, found for no door, or torn */
	bool mark_follows_file;  /* the poller's node marked exactly when the file holds text */
	int log_lines;           /* lines in the door's log */
	double seconds;          /* from the reason sent to the last exit */
};

CrowdResult crowd_run(const std::string &door_bin, int doors);
CrowdResult crowd_notify(const std::string &notify_bin, int commands);

#endif
