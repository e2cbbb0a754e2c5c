/* The test platform's seam: every entry of the table of system services
 * can be failed by its name, which the compiler checks, and a failed entry
 * answers without calling the system (its arguments here could not be
 * used: every one is null or zero). */
#include "harness.h"

#include "platform/sys.h"

#include <errno.h>

/* entry called with every argument null or zero */
template <class R, class... A> static R call_with_nothing(R (*entry)(A...))
{
	return entry(A{}...);
}

template <class R> static void expect_failed(int entry, R (*fn)(), const char *name)
{
	errno = 0;
	R r = fn();
	EXPECT_TRUE(r == (R)0 || r == (R)-1) << name;
	EXPECT_EQ(errno, EIO) << name << " " << entry;
}

static void expect_failed(int, void (*fn)(), const char *)
{
	fn();                              /* left out: nothing to look at but no crash */
}

TEST_F(KitTest, EveryEntryCanBeFailedByName)
{
	int entries = 0;
#define FAIL_ONE(result, name, params)                                                   \
	plat_fail_call(SYS_##name, EIO, 1);                                                  \
	expect_failed(SYS_##name, +[]() -> result { return call_with_nothing(plat_sys->name); }, #name); \
	entries++;
	SYS_OPS(FAIL_ONE)
#undef FAIL_ONE
	EXPECT_EQ(entries, (int)SYS_ENTRIES);
}
