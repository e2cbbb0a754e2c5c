/* sleeper.cpp - the least an idle door can cost: a loop in poll(2) on
 * standard input with one distant deadline (180 s, the inactivity
 * warning's), reading whatever comes and ending with its input.  Built with
 * the same compiler and flags as the door, and linked as it is. */
#include <poll.h>
#include <unistd.h>

int main(void)
{
	for (;;) {
		struct pollfd in = { 0, POLLIN, 0 };
		int ready = poll(&in, 1, 180 * 1000);
		char buf[256];
		if (ready > 0 && read(0, buf, sizeof buf) <= 0)
			return 0;
	}
}
