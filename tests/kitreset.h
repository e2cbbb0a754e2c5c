/* kitreset.h - puts the kit's session globals back as a fresh process has
 * them, for programs that run many sessions one after another. */
#ifndef QUILLET_TEST_KITRESET_H
#define QUILLET_TEST_KITRESET_H

/* Zero every session global and the key input's private state; gives back
 * the external program names that initdata allocated. */
void kit_zero_globals(void);

#endif
