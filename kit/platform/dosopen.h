/* dosopen.h - the DOS access codes of a file open: what a door asks nopen
 * for and what the platform's plat_open takes.  The kit's header includes
 * this one, so that the platform need not include the kit's; a door gets
 * it through pumo.h, beside which it is installed (platform/dosopen.h). */
#ifndef PUMO_PLATFORM_DOSOPEN_H
#define PUMO_PLATFORM_DOSOPEN_H

enum {
	DOS_RDONLY   = 0x0001,
	DOS_WRONLY   = 0x0002,
	DOS_RDWR     = 0x0004,
	DOS_DENYNONE = 0x0040,
	DOS_CREAT    = 0x0100,
	DOS_TRUNC    = 0x0200,
	DOS_APPEND   = 0x0800
};

#endif
