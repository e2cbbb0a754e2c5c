/* nmsg.cpp - node messages: a short text from the caller on one node to the
 * caller on another node, or to all of them.  Each node has one file,
 * MSGS\Nnnn.MSG under the data directory, and carries MISC_NODE_MSG while
 * texts wait in it.  The reader clears the mark before it takes the file,
 * so a text appended at any moment is shown now or leaves the mark set. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MESSAGE_LEN = 70 };

static void nmsg_path(char *path, size_t size, int num)
{
	snprintf(path, size, "%sMSGS\\N%3.3u.MSG", data_dir, (unsigned)num);
}

void putnmsg(int16_t num, const char *strin)
{
	if (!host_keeps_files())
		return;
	char path[160];
	nmsg_path(path, sizeof path, num);
	whole_t w = append_whole(path, strin);
	if (w.failed) {
		whole_report(PUT_NODE_MSG, path, &w);
		return;
	}
	nclose(w.fd);
	node_t r;
	if (getnodedat((uint8_t)num, &r, 0) == 0 && node_in_use(&r) && !(r.misc & MISC_NODE_MSG))
		change_misc((uint8_t)num, MISC_NODE_MSG, 1);
}

void getnmsg(void)
{
	if (!host_keeps_files())
		return;
	change_misc(node_num, MISC_NODE_MSG, 0);
	char path[160];
	nmsg_path(path, sizeof path, node_num);
	whole_t w = take_whole(path, nullptr, nullptr);
	if (w.failed) {
		whole_report(GET_NODE_MSG, path, &w);
		return;
	}
	bputs(w.text);
	plat_free(w.text);
}

/* The sender's name as the receiver sees it. */
static const char *sender(void)
{
	node_t self;
	if (getnodedat(node_num, &self, 0) == 0 && (self.misc & MISC_ANONYMOUS))
		return "UNKNOWN USER";
	return user_name;
}

/* The text sent: to "you" (one node) or to "all nodes". */
static void compose(char *text, size_t size, const char *whom, const char *from, const char *line)
{
	snprintf(text, size, "\a\001_\001w\001hNode %2d: \001g%s\001n\001g sent %s a message:\r\n"
	         "\001w\001h\0014%s\001n\r\n", node_num, from, whom, line);
}

/* Asks for the line; 0 when nothing was typed or the input was aborted. */
static int read_message(char *line)
{
	bputs("\001_\001y\001hMessage: ");
	return getstr(line, MESSAGE_LEN, KM_FIELD);
}

static void send_to_node(int target, const char *from)
{
	if (!target || target > sys_nodes)
		return;
	node_t t;
	if (getnodedat((uint8_t)target, &t, 0) < 0)
		return;                             /* never send on a record we could not read */
	if (t.status != NODE_IN_USE && !is_sysop()) {
		bprintf("\r\n\001_\001w\001hNode %d is not in use.\r\n", target);
		return;
	}
	if (target == node_num) {
		bputs("\r\nThere's no need to send a message to yourself.\r\n");
		return;
	}
	if ((t.misc & MISC_DO_NOT_DISTURB) && !is_sysop()) {
		bprintf("\r\n\001r\001h\001iDon't bug %s.\001n\r\n",
		        (t.misc & MISC_ANONYMOUS) ? "UNKNOWN USER" : username(t.useron));
		return;
	}
	char line[MESSAGE_LEN + 1] = "";
	if (!read_message(line))
		return;
	char text[256];
	compose(text, sizeof text, "you", from, line);
	putnmsg((int16_t)target, text);
}

static void send_to_all(const char *from)
{
	char line[MESSAGE_LEN + 1] = "";
	if (!read_message(line))
		return;
	char text[256];
	compose(text, sizeof text, "all nodes", from, line);
	node_t nodes[255];
	uint8_t ok[255];
	read_nodes(nodes, ok, sys_nodes);
	for (unsigned n = 1; n <= sys_nodes; n++) {
		const node_t &r = nodes[n - 1];
		if (n == node_num)
			continue;
		if (!ok[n - 1]) {
			node_read_error();
			continue;
		}
		if (node_listed(&r) && (is_sysop() || !(r.misc & MISC_DO_NOT_DISTURB)))
			putnmsg((int16_t)n, text);
	}
}

void nodemsg(void)
{
	if (!host_files()) {
		say_no_host_files();               /* each time the caller asks */
		return;
	}
	if (strchr(user_rest, 'C')) {
		bputs("\r\n\001r\001hYou are not allowed to send node messages.\001n\r\n");
		return;
	}
	char from[sizeof user_name];
	snprintf(from, sizeof from, "%s", sender());
	wordwrap[0] = 0;
	if (lastnodemsg) {
		node_t r;
		if (getnodedat(lastnodemsg, &r, 0) < 0 || r.status != NODE_IN_USE)
			lastnodemsg = 0;
	}
	if (!whos_online(0))
		return;
	bprintf("\r\n\001n\001gNumber of node to send message to, \001w\001hA\001n\001gll, "
	        "or \001w\001hQ\001n\001guit [%u]: \001w\001h", lastnodemsg);
	char allowed[] = "QA";
	int answer = getkeys(allowed, sys_nodes);
	if (answer == 'Q' || aborted)          /* a Ctrl-C here cancels, as Q does */
		return;
	if (answer == 'A') {
		send_to_all(from);
		return;
	}
	if (answer & 0x8000)
		lastnodemsg = (uint8_t)(answer & 0x7fff);
	send_to_node(lastnodemsg, from);
}
