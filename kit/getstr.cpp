/* getstr.cpp - the line editor. */
#include "kitlocal.h"

int getstr(char *strout, int maxlen, int mode)
{
	(void)strout; (void)maxlen; (void)mode;
	return 0;
}

void redrwstr(char *strin, int i, int l, char mode)
{
	(void)strin; (void)i; (void)l; (void)mode;
}
