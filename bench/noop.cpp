/* noop.cpp - the do-nothing program that the door's start-up is measured
 * against: built with the same compiler and flags, it only exits. */
int main(void)
{
	return 0;
}
