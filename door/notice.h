/* notice.h - the removal notice as the door leaves it in the uploader's
 * short-message file: his name as typed, the file name or file spec, and
 * the reason's title and text, in the kit's Ctrl-A colour codes.  The
 * operator's view of what waits (quillet-pending) counts the notices in a
 * file by the fixed piece between the file name and the title: with its
 * colour codes and line end it is not what a typed name holds by chance. */
#ifndef QUILLET_NOTICE_H
#define QUILLET_NOTICE_H

#define CA "\001"   /* starts a Ctrl-A code */

#define NOTICE_MIDDLE " " CA "n" CA "chave been removed because" CA "h" CA "w:\r\n" \
                      CA "h" CA "k[" CA "4" CA "w"

/* the uploader, the file, the title, the text */
#define NOTICE_FORMAT CA "h" CA "w%s" CA "b: " CA "n" CA "cYour file(s) " CA "c" CA "h%s" \
                      NOTICE_MIDDLE "%s" CA "n" CA "h" CA "k] " CA "r- " CA "w%s\r\n"

#endif
