/* fileinfo.h - what a file on the host is and what this process may do
 * with it, as the system's inspect service (sys.h) fills it in and the kit
 * hands it to a door (pumo.h's hostfile_info).  Like dosopen.h, it is the
 * one definition the kit's header and the platform's share, so that
 * neither includes the other's. */
#ifndef PUMO_PLATFORM_FILEINFO_H
#define PUMO_PLATFORM_FILEINFO_H

/* what a path leads to: nothing (a link to nothing), a regular file, a
 * directory, or one of the others, each by its kind */
enum { FILE_NOTHING, FILE_REGULAR, FILE_DIRECTORY, FILE_OTHER, FILE_FIFO, FILE_CHAR_DEVICE,
       FILE_BLOCK_DEVICE, FILE_SOCKET };

typedef struct fileinfo_t {
	int      kind;         /* a FILE_ code; FILE_NOTHING for a link to nothing */
	int      link;         /* the path's last name is a symbolic link, and the
	                        * rest tells of the file it leads to */
	long     size;         /* in bytes */
	unsigned mode;         /* the permission bits, set-ID and sticky bits too */
	unsigned group;        /* the owning group's number */
	int      may_read;     /* this process may read it (a directory: list it) */
	int      may_write;    /* this process may write it (a directory: create
	                        * and remove names in it) */
} fileinfo_t;

#endif
