/* nodelist.cpp - who is on line: one coloured line per node, telling in
 * fixed words what the node is doing.  A system operator (level 90 and up)
 * also sees hidden and anonymous users, the internal flags and errors. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdio.h>

/* status texts; the one that takes an argument takes aux */
static const char *const status_text[] = {
	"Waiting for call", "At logon prompt", nullptr, nullptr, nullptr, "Offline",
	"Networking", "Waiting for all nodes to become inactive", "Running external event",
	"Waiting for node %d to finish external event",
};

/* action texts; each takes at most the node's aux, but for the ones that
 * name the system operator or the guru and the two handled apart (null) */
static const char *const action_text[] = {
	"at main menu", "reading messages", "reading mail", "sending mail",
	"reading text files", "reading sent mail", "posting message", "posting auto-message",
	nullptr, "changing defaults", "at transfer menu", "downloading", "uploading",
	"transferring bidirectional", "listing files", "logging on", "in local chat with %s",
	nullptr, "chatting with %s", "in chat section", "performing sysop activities",
	"transferring QWK packet", "in private chat with node %u",
	"paging node %u for private chat", "retrieving from device #%d",
};

static void external_program(const node_t &n)
{
	if (!n.aux) {
		bputs("at external program menu");
		return;
	}
	unsigned k = n.aux - 1u;
	int named = k < total_xtrns && xtrn && xtrn[k] && *xtrn[k];
	const char *name = named ? xtrn[k] : "external program";
	bprintf("running %s", name);
}

static void action(const node_t &n)
{
	switch (n.action) {
	case ACTION_EXTERNAL_PROGRAM:
		external_program(n);
		return;
	case ACTION_MULTINODE_CHAT:
		if (!n.aux)
			bputs("in multinode global chat channel");
		else
			bprintf("in multinode chat channel %d%s", n.aux & 0xff, (n.aux & 0x1f00) ? "*" : "");
		return;
	case ACTION_LOCAL_CHAT:
		bprintf(action_text[n.action], sys_op);
		return;
	case ACTION_GURU_CHAT:
		bprintf(action_text[n.action], sys_guru);
		return;
	}
	if (n.action < sizeof action_text / sizeof *action_text)
		bprintf(action_text[n.action], n.aux);
	else
		bprintf("%d", n.action);
}

/* the estimated time of arrival, minutes after midnight, on a 12-hour clock */
static void eta(uint16_t minutes)
{
	int hour = minutes / 60;
	const char *half = "am";
	if (hour == 0) {
		hour = 12;
	} else if (hour == 12) {
		half = "pm";
	} else if (hour > 12) {
		hour -= 12;
		half = "pm";
	}
	bprintf(" ETA %02d:%02d %s", hour, minutes % 60, half);
}

static void in_use_part(const node_t &n)
{
	attr(10);
	bputs((n.misc & MISC_ANONYMOUS) && !is_sysop() ? "UNKNOWN USER" : username(n.useron));
	attr(2);
	bputs(" ");
	action(n);
	if (n.connection)
		bprintf(" at %ubps", n.connection);
	else
		bputs(" locally");
	if (n.action == ACTION_DOWNLOADING)
		eta(n.aux);
}

static void status(const node_t &n)
{
	switch (n.status) {
	case NODE_NEW_USER:
		attr(10);
		bputs("New user");
		attr(2);
		bputs(" applying for access ");
		if (n.connection)
			bprintf("at %ubps", n.connection);
		else
			bputs("Locally");
		return;
	case NODE_IN_USE_HIDDEN:
		if (!is_sysop()) {
			bputs(status_text[NODE_WAITING_FOR_CALL]);
			return;
		}
		/* fall through */
	case NODE_IN_USE:
		in_use_part(n);
		return;
	}
	if (n.status < sizeof status_text / sizeof *status_text)
		bprintf(status_text[n.status], n.aux);
}

/* the flag letters of a list, in the order shown */
struct flag_letter { char letter; uint16_t bits; };

static const flag_letter public_flags[] = {
	{ 'A', MISC_MARK_A }, { 'L', MISC_MARK_L }, { 'M', MISC_SHORT_MSG | MISC_NODE_MSG },
	{ 'P', MISC_DO_NOT_DISTURB },
};
static const flag_letter sysop_flags[] = {
	{ 'A', MISC_ANONYMOUS }, { 'I', MISC_INTERRUPT }, { 'R', MISC_MARK_R }, { 'U', MISC_MARK_U },
	{ 'Q', 0 /* hidden */ }, { 'E', MISC_MARK_E }, { 'D', MISC_MARK_D },
};

/* every bit a list shows a letter for */
static uint16_t list_bits(const flag_letter *list, size_t n)
{
	uint16_t bits = 0;
	for (size_t i = 0; i < n; i++)
		bits |= list[i].bits;
	return bits;
}

#define LIST_BITS(list) list_bits(list, sizeof list / sizeof *list)

static void flags(const node_t &n)
{
	if (n.misc & LIST_BITS(public_flags)) {
		bputs(" (");
		for (auto &f : public_flags)
			if (n.misc & f.bits)
				outchar(f.letter);
		bputs(")");
	}
	int hidden = n.status == NODE_IN_USE_HIDDEN;
	if (is_sysop() && ((n.misc & LIST_BITS(sysop_flags)) || hidden)) {
		bputs(" [");
		for (auto &f : sysop_flags)
			if (f.bits ? (n.misc & f.bits) != 0 : hidden)
				outchar(f.letter);
		bputs("]");
	}
	if (is_sysop() && n.errors) {
		attr(0x8c);
		bprintf(" %d error%s", n.errors, n.errors > 1 ? "s" : "");
	}
}

int node_listed(const node_t *n)
{
	return n->status == NODE_IN_USE || (n->status == NODE_IN_USE_HIDDEN && is_sysop());
}

void printnodedat(uint8_t number, node_t node)
{
	attr(15);
	bprintf("Node %2d: ", number);
	attr(2);
	status(node);
	flags(node);
	outchar('\n');
}

/* whether the list shows node n (this node only when asked to) */
static int listed(unsigned n, const node_t &r, uint8_t listself)
{
	return n == node_num ? listself : node_listed(&r);
}

/* A host that keeps no node file: this caller alone, when he is to be
 * listed, and why nobody else is, each time he asks. */
static int16_t alone(uint8_t listself)
{
	outchar('\n');
	if (listself) {
		attr(15);
		bprintf("Node %2d: ", node_num);
		attr(10);
		bputs(user_name);
		attr(2);
		bputs(" running external program\r\n");
	}
	say_no_host_files();
	return 0;
}

/* The records are read at once and the names of their users in one open of
 * the index, all before the first line: the list may stop at the pause
 * prompt, and nothing is held while it waits. */
int16_t whos_online(uint8_t listself)
{
	node_t nodes[255];
	uint8_t ok[255];
	uint16_t users[255];
	unsigned count = 0;
	if (!host_files())
		return alone(listself);
	read_nodes(nodes, ok, sys_nodes);
	for (unsigned n = 1; n <= sys_nodes; n++)
		if (ok[n - 1] && listed(n, nodes[n - 1], listself) && node_in_use(&nodes[n - 1]))
			users[count++] = nodes[n - 1].useron;
	if (count)
		names_prefetch(users, count);
	int16_t others = 0;
	outchar('\n');
	for (unsigned n = 1; n <= sys_nodes; n++) {
		const node_t &r = nodes[n - 1];
		if (!ok[n - 1]) {
			node_read_error();        /* an unreadable record is not listed */
			continue;
		}
		if (!listed(n, r, listself))
			continue;
		printnodedat((uint8_t)n, r);
		if (n == node_num)
			continue;
		if (!lastnodemsg)
			lastnodemsg = (uint8_t)n;
		others++;
	}
	names_forget();
	if (!others)
		bputs("\001nNo other active nodes.\r\n");
	return others;
}
