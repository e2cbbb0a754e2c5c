/* getkeys.cpp - restricted key and number input for menus.
 *
 * getkeys takes one key of a list or a number from 1 to max; getnum takes a
 * number up to max or Q to quit.  Only accepted input is echoed, a digit
 * that would pass max is refused, and the input ends by itself as soon as no
 * further digit could fit.  The number is kept in 32 bits: ten times it is
 * computed before each digit, which would overflow 16 bits above 3276. */
#include "kitlocal.h"

#include <string.h>

enum {
	NUM_MAX = 0x7fff,    /* the result of getkeys flags a number with 0x8000 */
	NUM_FLAG = 0x8000
};

struct number_t {
	int32_t i;           /* the number so far */
	uint8_t n;           /* digits accepted */
	int32_t max;
};

static number_t number(int max)
{
	number_t num = { 0, 0, max > NUM_MAX ? NUM_MAX : max };
	return num;
}

/* A digit is taken unless it passes max or is a leading zero.  Gives 1
 * when it was taken and no further digit could be. */
static int digit(number_t *num, char ch)
{
	int d = ch - '0';
	if (num->i * 10 + d > num->max || (d == 0 && num->n == 0))
		return 0;
	num->i = num->i * 10 + d;
	num->n++;
	outchar(ch);
	return num->i * 10 > num->max;
}

static void backspace(number_t *num)
{
	if (!num->n)
		return;
	bputs("\b \b");
	num->i /= 10;
	num->n--;
}

static int is_digit(char ch)
{
	return ch >= '0' && ch <= '9';
}

static int end_line(int result)
{
	attr(7);
	outchar('\n');
	return result;
}

int getkeys(char *str, int max)
{
	for (char *p = str; *p; p++)         /* keys come upper-cased */
		if (*p >= 'a' && *p <= 'z')
			*p = (char)(*p - 'a' + 'A');
	number_t num = number(max);
	while (!aborted) {
		char ch = getkey(KM_UPCASE);
		unsigned char u = (unsigned char)ch;
		if (max && u > 0x7f)
			continue;
		if (u && !num.n && strchr(str, ch)) {   /* once a digit is typed, keys no longer count */
			outchar(ch);
			return end_line(u);
		}
		if (ch == KEY_ENTER && max)
			return end_line(num.n ? NUM_FLAG | num.i : 0);
		if (ch == KEY_BACKSPACE)
			backspace(&num);
		else if (max && is_digit(ch) && digit(&num, ch))
			return end_line(NUM_FLAG | num.i);
	}
	return 0;
}

int getnum(int max)
{
	number_t num = number(max);
	for (;;) {
		char ch = getkey(KM_UPCASE);
		if ((unsigned char)ch > 0x7f)
			continue;
		if (ch == 'Q') {
			outchar('Q');
			outchar('\n');
			return -1;
		}
		if (ch == KEY_CTRL_C || ch == KEY_ENTER) {   /* Ctrl-C quits, Enter takes the number */
			outchar('\n');
			return ch == KEY_ENTER ? num.i : -1;
		}
		if (ch == KEY_BACKSPACE)
			backspace(&num);
		else if (is_digit(ch) && digit(&num, ch)) {
			outchar('\n');
			return num.i;
		}
	}
}
