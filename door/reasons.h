/* reasons.h - the reason list file: five reasons, each a line with its
 * title and a line with its text.  It is read in one way, as the door's
 * menu reads it, and judged in one way: the door shows what reasons_read
 * gives, quillet --check tells each problem reasons_judge finds, and
 * quillet-notify refuses a file with any, in the same words. */
#ifndef QUILLET_REASONS_H
#define QUILLET_REASONS_H

#include "pumo.h"

/* five reasons of two lines each, a line read in 80 bytes at most (79
 * characters and the NUL), and a menu row of 80 columns */
enum { REASONS = 5, REASON_LINES = 2 * REASONS, REASON_LINE = 80, REASON_ROW = 80 };

/* What the door reads of the file and what the file holds.  The door reads
 * ten lines of at most 79 characters each, its line feed counted, so a
 * longer line spills into the next and every later line shifts; lines the
 * file does not have are empty.  Reason k (1 to 5) is title[k - 1] and
 * text[k - 1].  The rest tells of the file's own lines 1 to 10. */
struct reasons_t {
	char title[REASONS][REASON_LINE];
	char text[REASONS][REASON_LINE];
	int  lines;                          /* of lines 1 to 10, those there */
	long length[REASON_LINES];           /* each line's characters */
	char start[REASON_LINES][REASON_LINE];  /* its first 79 characters */
	bool blank[REASON_LINES];            /* nothing shows of it */
	int  beyond;                         /* the first line past line 10 that
	                                      * shows something, or 0 */
};
void reasons_read(textfile_t *tf, reasons_t *r);

/* Each problem of the file that keeps the menu or a notice from showing
 * what its author meant, said through say in words that follow "PATH: ";
 * gives their number. */
int reasons_judge(const reasons_t *r, void (*say)(const char *problem, void *arg), void *arg);

#endif
