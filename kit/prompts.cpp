/* prompts.cpp - the pause prompt, yes/no questions, menu lines with
 * highlighted keys, and the display of a text file through the kit. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

// Questions the caller and shows text through the kit's output calls. Both questions loop over
// getkey until a key or the shared aborted flag settles them. A file is read whole, then shown.
static const char PAUSE_PROMPT[] = "\001_\001r\001h[Hit a key] ";

void pause(void)
{
	uint8_t saved = curatr;
	lncntr = 0;
	bputs(PAUSE_PROMPT);
	int width = bstrlen(PAUSE_PROMPT);
	getkey(0);
	for (int i = 0; i < width; i++)
		bputs("\b \b");
	attr(saved);
}

char yesno(const char *str)
{
	bprintf("\001_\001b\001h%s (Y/n) ? \001w", str);
	for (;;) {
		char ch = getkey(KM_UPCASE);
		if (ch == 'Y' || ch == '\r') {
			bputs("Yes\r\n");
			return 1;
		}
		// An abort counts as No, though Y or Enter is tested first.
		if (ch == 'N' || aborted) {
			bputs("No\r\n");
			return 0;
		}
	}
}

char noyes(const char *str)
{
	bprintf("\001_\001b\001h%s (y/N) ? \001w", str);
	for (;;) {
		char ch = getkey(KM_UPCASE);
		if (ch == 'N' || ch == '\r' || aborted) {
			bputs("No\r\n");
			// 1 means No here, so both questions return 1 for their default.
			return 1;
		}
		if (ch == 'Y') {
			bputs("Yes\r\n");
			return 0;
		}
	}
}

void mnemonics(const char *str)
{
	int ansi = has_ansi();
	attr(mnelow);
	for (; *str; str++) {
		// A final tilde prints as itself; without ANSI, ~Quit becomes (Q)uit.
		if (*str != '~' || !str[1]) {
			outchar(*str);
			continue;
		}
		if (!ansi)
			outchar('(');
		attr(mnehigh);
		outchar(*++str);
		if (!ansi)
			outchar(')');
		attr(mnelow);
	}
	attr(7);
}

void printfile(char *str)
{
	for (char *p = str; *p; p++)
		*p = (char)toupper((unsigned char)*p);
	if (!tos)
		outchar('\n');
	int16_t fd = nopen(str, DOS_RDONLY);
	if (fd < 0) {
		say_open_failed(SAY_CALLER, str, errno, "File not Found: %s\r\n");
		return;
	}
	long len = plat_filelength(fd);
	char *buf = len >= 0 ? (char *)plat_hold(malloc((size_t)len + 1)) : nullptr;
	if (len >= 0 && !buf) {
		nclose(fd);
		bprintf("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n",
		        (unsigned long)len + 1, path_text(str));
		return;
	}
	long got = buf ? plat_read(fd, buf, (size_t)len) : -1;
	nclose(fd);
	if (got < 0) {
		plat_free(buf);
		bprintf("File not Found: %s\r\n", path_text(str));
		return;
	}
	buf[got] = 0;
	bputs_n(buf, (size_t)got);
	aborted = 0;
	plat_free(buf);
}
