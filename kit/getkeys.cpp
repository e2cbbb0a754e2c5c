/* getkeys.cpp - restricted key and number input. */
#include "kitlocal.h"

int getkeys(char *str, int max)
{
	(void)str; (void)max;
	return 0;
}

int getnum(int max)
{
	(void)max;
	return 0;
}
