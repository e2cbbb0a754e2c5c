/* visible.cpp - the one rule by which the tools show text from outside on
 * a terminal (visible.h). */
#include "visible.h"
#include "pumo.h"

#include <langinfo.h>
#include <locale.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

int visible_utf8;

void visible_begin(void)
{
	setlocale(LC_CTYPE, "");
	visible_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

static void put_hex(std::string *out, unsigned char c)
{
	static const char digits[] = "0123456789abcdef";
	*out += "\\x";
	*out += digits[c >> 4];
	*out += digits[c & 15];
}

/* The length of the UTF-8 character at s (n bytes there) when it is whole,
 * well formed and from U+00A0 up, else 0. */
static size_t utf8_char(const unsigned char *s, size_t n)
{
	unsigned c = s[0];
	size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
	           : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
	if (!len || len > n)
		return 0;
	for (size_t i = 1; i < len; i++)
		if ((s[i] & 0xc0) != 0x80)
			return 0;
	/* the shortest form only, no surrogate, nothing past U+10FFFF, no C1 */
	if ((c == 0xe0 && s[1] < 0xa0) || (c == 0xed && s[1] > 0x9f)
	    || (c == 0xf0 && s[1] < 0x90) || (c == 0xf4 && s[1] > 0x8f)
	    || (c == 0xc2 && s[1] < 0xa0))
		return 0;
	return len;
}

size_t visible_append(std::string *out, const char *text, size_t n, int how)
{
	const unsigned char *s = (const unsigned char *)text;
	int cp437 = how & VISIBLE_CP437, lines = how & VISIBLE_LINES;
	size_t columns = 0;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = s[i];
		if (lines && (c == '\r' || c == '\n')) {
			*out += (char)c;
		} else if (c < 0x20 || c == 0x7f) {
			*out += '^';
			*out += (char)(c ^ 0x40);
			columns += 2;
		} else if (c < 0x80) {
			*out += (char)c;
			columns++;
		} else if (cp437 && visible_utf8) {
			*out += cp437_utf8[c - 0x80];
			columns++;
		} else if (!visible_utf8 && c >= 0xa0) {
			*out += (char)c;
			columns++;
		} else if (size_t len = visible_utf8 ? utf8_char(s + i, n - i) : 0) {
			out->append(text + i, len);
			i += len - 1;
			columns++;
		} else {
			put_hex(out, c);
			columns += 4;
		}
	}
	return columns;
}

std::string visible(const char *s, int how)
{
	std::string out;
	if (s)
		visible_append(&out, s, strlen(s), how);
	return out;
}

int visible_printf(FILE *f, const char *fmt, ...)
{
	char *raw = nullptr;
	va_list ap;
	va_start(ap, fmt);
	int n = vasprintf(&raw, fmt, ap);
	va_end(ap);
	if (n < 0)
		return -1;
	std::string out;
	visible_append(&out, raw, (size_t)n, VISIBLE_SYSTEM | VISIBLE_LINES);
	free(raw);
	return fwrite(out.data(), 1, out.size(), f) == out.size() ? (int)out.size() : -1;
}
