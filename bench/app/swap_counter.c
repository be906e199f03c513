/* Preloaded into the program by bench/menu_frames.sh: logs the frames the program presents.
 * Every glfwSwapBuffers call passes through here and appends a line "<frame> <ms>" (the
 * monotonic clock in milliseconds) to the file named by KESTRUNE_SWAP_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef void (*swap_function)(void *window);

void glfwSwapBuffers(void *window)
{
    static swap_function next;
    static int fd = -2;
    static unsigned long long swaps;
    if (!next)
        next = (swap_function)dlsym(RTLD_NEXT, "glfwSwapBuffers");
    if (fd == -2) {
        const char *path = getenv("KESTRUNE_SWAP_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    }
    if (next)
        next(window);
    ++swaps;
    if (fd >= 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        const int n = snprintf(line, sizeof line, "%llu %lld\n", swaps,
                               (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
        if (n > 0 && write(fd, line, (size_t)n) < 0)
            fd = -1;
    }
}
