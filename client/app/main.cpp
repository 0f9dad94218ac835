#include "StartUp.h"

#include <sys/stat.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
    // Before anything is created: what the engine, Qt and GStreamer write for the client
    // follows the umask, and a session's umask may let others write.
    ::umask(::umask(0) | S_IWGRP | S_IWOTH);
#ifdef __GLIBC__
    // The engine's frame and image buffers of a few MiB come and go all day. With glibc's
    // sliding threshold they soon land on the heap, which then grows by a buffer at a time and
    // is never given back; a fixed threshold keeps every such buffer in its own mapping.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    return tarvikMain(argc, argv);
}
