/* nmsg.cpp - node messages. */
#include "kitlocal.h"

void putnmsg(int16_t num, const char *strin)
{
	(void)num; (void)strin;
}

void getnmsg(void)
{
}

void nodemsg(void)
{
}
