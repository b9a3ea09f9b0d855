// The graphics interface's blits, next to SDL2's and pixman's and memcpy on the same work.
#include <benchmark/benchmark.h>
