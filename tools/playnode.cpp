/* playnode.cpp - plays the program on another node of the demo BBS for a
 * moment, so the removal notice can be seen as its addressee sees it.
 *
 *   playnode NODEDIR     (default: the VELMNODE environment variable)
 *
 * Loads that node's session from its drop file as a door would, then polls
 * the node's record once with the kit: when a short message is waiting for
 * the user on line there, the kit shows it in colour on standard output and
 * empties the message file, exactly as on the node itself. */
#include "pumo.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	const char *dir = argc > 1 ? argv[1] : getenv("VELMNODE");
	if (argc > 2 || !dir || !*dir) {
		fprintf(stderr, "usage: playnode NODEDIR   (or VELMNODE set to the node directory)\n");
		return 2;
	}
	if (setnodedir(dir) < 0) {
		fprintf(stderr, "playnode: %s is too long for a node directory\n", dir);
		return 1;
	}

	initdata();
	node_t r;
	if (getnodedat(node_num, &r, 0) == 0 && !(r.misc & MISC_SHORT_MSG))
		eprintf("Nothing is waiting for %s on node %u.\n", user_name, node_num);
	nodesync();
	bputs("\001n");               /* leave the terminal in its normal colours */
	return 0;
}
