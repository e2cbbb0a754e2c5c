/* kitlocal.h - what the kit's own modules share and a door does not see. */
#ifndef PUMO_KITLOCAL_H
#define PUMO_KITLOCAL_H

#include "pumo.h"

/* mswait.cpp: the idle pause of key polling, mswait(0) that also ends the
 * moment a key arrives */
void mswait_idle(void);

/* keys.cpp: 1 while the node-message hot key runs; the functions the two
 * hot keys run (nodemsg and whos_online(1); tests put stand-ins there) */
extern int in_ctrl_p;
extern void (*hot_ctrl_p)(void);
extern void (*hot_ctrl_u)(void);

#endif
