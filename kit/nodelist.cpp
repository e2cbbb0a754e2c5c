/* nodelist.cpp - the node status display. */
#include "kitlocal.h"

void printnodedat(uint8_t number, node_t node)
{
	(void)number; (void)node;
}

int16_t whos_online(uint8_t listself)
{
	(void)listself;
	return 0;
}
