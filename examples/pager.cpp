/* pager.cpp - a node pager: lists who is on line, sends a one-line message
 * to the caller on another node, and shows the messages that come to this
 * node meanwhile.
 *
 * Build it against the installed kit (examples/README.md has the CMake way):
 *     c++ -std=c++17 -O2 -o pager pager.cpp $(pkg-config --cflags --libs pumo)
 * Try it on a throwaway host:
 *     pumo-host -- ./pager
 *
 * A node message is a text added to the other node's message file; putnmsg
 * adds it and marks that node, and the program there shows it when it next
 * polls its node.  This door polls its own each time round its menu
 * (nodesync: it also shows a short message waiting for the caller, and ends
 * the run when the host has set the node's interrupt flag).  A text shown
 * with the Ctrl-A code S in it polls the node the same way.  A host that
 * keeps no node file (one that writes another drop file than XTRN.DAT,
 * host_files) has nobody to page: the pager says so and ends. */
#include <pumo.h>

#include <stdio.h>
#include <stdlib.h>

enum { MESSAGE_LEN = 60 };

/* The session, from the drop file the host named as the door's first
 * argument (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or XTRN.DAT), or from
 * XTRN.DAT in the node's directory that VELMNODE names: the caller, the
 * node and the host's directories (the kit ends the program, saying why,
 * when it cannot). */
static void start(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE");
	if (argc > 1 && dropkind(argv[1]) != DROP_NONE) {
		initdata_from(argv[1]);
	} else if (dir && setnodedir(dir) == 0) {
		initdata();
	} else {
		fprintf(stderr, "pager: give the drop file, or VELMNODE the node's directory\n");
		exit(1);
	}
}

/* Whether the caller on node n may be paged; says why not. */
static int pageable(int n)
{
	node_t node;
	if (n == node_num) {
		bputs("\001n\001gThat is your own node.\r\n");
		return 0;
	}
	if (getnodedat((uint8_t)n, &node, 0) < 0)
		return 0;                     /* the kit has said why */
	if (node.status != NODE_IN_USE) {
		bprintf("\001n\001gNobody is on line on node %d.\r\n", n);
		return 0;
	}
	if (node.misc & MISC_DO_NOT_DISTURB) {
		bprintf("\001n\001gNode %d does not want to be disturbed.\r\n", n);
		return 0;
	}
	return 1;
}

static void page(int n)
{
	char line[MESSAGE_LEN + 1];
	bputs("\001n\001gMessage: \001h\001w");
	if (getstr(line, MESSAGE_LEN, 0) < 1)
		return;
	/* the text as the other caller will see it, colours and bell included */
	char text[sizeof user_name + MESSAGE_LEN + 64];
	snprintf(text, sizeof text, "\a\001n\001h\001yPage from %s on node %u:\r\n\001w%s\001n\r\n",
	         user_name, (unsigned)node_num, line);
	putnmsg((int16_t)n, text);
	bprintf("\001n\001gSent to node %d.\r\n", n);
}

int main(int argc, char **argv)
{
	start(argc, argv);
	if (!host_files()) {              /* no node file: nobody to page */
		bputs("\001n\001gThe pager needs a host that keeps a node file, as one that writes "
		      "XTRN.DAT does.\r\n");
		return 1;
	}
	for (;;) {
		nodesync();                   /* what came meanwhile, shown first */
		whos_online(1);
		bprintf("\r\n\001n\001gPage which node (1-%u), Enter to look again, Q to quit: \001h\001w",
		        (unsigned)sys_nodes);
		int n = getnum(sys_nodes);    /* -1 for Q, 0 for Enter alone */
		if (n < 0)
			break;
		if (n && pageable(n))
			page(n);
	}
	return 0;
}
