/* smsg.cpp - user short messages. */
#include "kitlocal.h"

void putsmsg(uint16_t usernumber, const char *strin)
{
	(void)usernumber; (void)strin;
}

void getsmsg(uint16_t usernumber)
{
	(void)usernumber;
}
