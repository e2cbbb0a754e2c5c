/* check.h - quillet --check: the door's own look at a host before the first
 * caller meets a mistake in it. */
#ifndef QUILLET_CHECK_H
#define QUILLET_CHECK_H

/* Checks the host of the node named by -n NODEDIR or VELMNODE for a run
 * with the reason list file given, changing nothing; argv holds the
 * arguments after --check.  Gives the exit code: 0 when a caller can be
 * served, 1 when not, 2 for a usage error. */
int check_host(int argc, char **argv);

#endif
