/* door.cpp - door.c, the least door, as a door in C++ (run.sh builds it
 * under C++17 and C++20). */
#include "door.c"
