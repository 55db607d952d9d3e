// Where the compiler lays a function's code. The work that a busy thread runs for every packet has to stay in the
// processor's first-level instruction cache between its turns; the rare branches beside it, written inline, spread
// it over more lines of that cache than it runs. A function marked ULVO_RARELY_RUN is never inlined and is laid
// apart with the other rarely run code, and a branch that calls it is taken for rare, so that it moves out of the
// code around it too. Both compilers that build Ulvo (gcc, and mingw's gcc for Windows) and clang know the
// attributes; any other compiler builds the same code without them.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ULVO_RARELY_RUN [[gnu::cold, gnu::noinline]]
#define ULVO_HOT [[gnu::hot]]
#else
#define ULVO_HOT
#define ULVO_RARELY_RUN
#endif
