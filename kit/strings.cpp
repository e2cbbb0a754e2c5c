/* strings.cpp - the kit's small string helpers: a line trimmed, a number
 * with thousands commas, a hexadecimal number read. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <string.h>

void truncsp(char *str)
{
	char *tab = strchr(str, '\t');
	if (tab)
		*tab = 0;
	size_t n = strlen(str);
	while (n && (unsigned char)str[n - 1] <= 0x20)
		n--;
	str[n] = 0;
}

char *ultoac(uint32_t l, char *string)
{
	char digits[11];
	int nd = 0;
	do {
		digits[nd++] = (char)('0' + l % 10);
		l /= 10;
	} while (l);
	int len = nd + (nd - 1) / 3;
	string[len] = 0;
	for (int i = 0, o = len - 1; i < nd; i++) {
		if (i && i % 3 == 0)
			string[o--] = ',';
		string[o--] = digits[i];
	}
	return string;
}

uint32_t ahtoul(const char *str)
{
	uint32_t val = 0;
	for (; ; str++) {
		unsigned c = (unsigned char)*str | 0x20;
		if (c == 0x20)
			break;
		val = val * 16 + (c & 0x0f) + ((c & 0x40) ? 9 : 0);
	}
	return val;
}
