/* nodefile.cpp - the node status file. */
#include "kitlocal.h"

int getnodedat(uint8_t number, node_t *node, uint8_t lockit)
{
	(void)number; (void)node; (void)lockit;
	return -1;
}

void putnodedat(uint8_t number, node_t node)
{
	(void)number; (void)node;
}

void nodesync(void)
{
}
