/* userindex.cpp - the user name index. */
#include "kitlocal.h"

char *username(uint16_t usernumber)
{
	static char name[26] = "UNKNOWN USER";
	(void)usernumber;
	return name;
}

uint16_t usernumber(const char *username)
{
	(void)username;
	return 0;
}
