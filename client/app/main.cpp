#include "StartUp.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // The engine's frame and image buffers of a few MiB come and go all day. With glibc's
    // sliding threshold they soon land on the heap, which then grows by a buffer at a time and
    // is never given back; a fixed threshold keeps every such buffer in its own mapping.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    return tarvikMain(argc, argv);
}
