// Where the compiler lays a function's code. The work that a busy thread runs for every packet has to stay in the
// processor's first-level instruction cache between its turns; the rare branches beside it, written inline, spread
// it over more lines of that cache than it runs, and functions that run together but lie far apart in the program
// may fall on the same few sets of it. A function marked ULVO_RARELY_RUN is never inlined and is laid apart with the
// other rarely run code, and a branch that calls it is taken for rare, so that it moves out of the code around it
// too; it is compiled for size. One marked ULVO_HOT is laid beside the others so marked, so that the code of a pass,
// and what a member does for each datagram, which runs between the passes on the same processor, lie in one stretch
// and spread evenly over the sets of the cache; it begins a line of the cache: a function that began within one
// would take a line more than its code fills about half the time. Both compilers that build Ulvo (gcc, and mingw's
// gcc for Windows) and clang know the attributes; any other compiler builds the same code without them.
// One marked ULVO_OUT_OF_LINE is never inlined but stays with the code around it: a branch that some streams take
// often and others never, which would spread the code that all of them run.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ULVO_RARELY_RUN [[gnu::cold, gnu::noinline]]
#define ULVO_HOT [[gnu::hot, gnu::aligned(64)]]
#define ULVO_OUT_OF_LINE [[gnu::noinline]]
#else
#define ULVO_HOT
#define ULVO_OUT_OF_LINE
#define ULVO_RARELY_RUN
#endif
