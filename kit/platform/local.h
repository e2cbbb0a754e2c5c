/* local.h - what the platform files share among themselves. */
#ifndef PUMO_PLATFORM_LOCAL_H
#define PUMO_PLATFORM_LOCAL_H

#include <stdint.h>

/* clock.cpp */
uint64_t mono_ns(void);          /* monotonic nanoseconds, fake-aware */
int      fake_clock(void);
int      fake_keys(void);         /* the key source is the test's */
void     set_fake_keys(int on);
void     clock_reset(void);

/* kbd.cpp */
int      kbd_room(void);         /* raw bytes that can still be taken */
void     kbd_take(const char *bytes, int n);
int      kbd_keys(void);         /* decoded keys waiting */
uint64_t kbd_deadline(void);     /* when a pending ESC times out, or 0 */
void     kbd_decode(void);
void     kbd_pump(void);         /* read what the stream has, never wait */
void     kbd_reset(void);

/* out.cpp */
void     plat_out_reset(void);

/* term.cpp */
void     quiet_write_signals(void);
int      wake_fd(void);          /* read end of the signal self-pipe, or -1 */
void     drain_wake(void);

#endif
