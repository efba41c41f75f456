// Prints "NAME NUMBER TEXT" for each errno value the program's write errors
// can report, TEXT being the C library's strerror of it, then
// "beyond255 256 TEXT": the first errno value that no byte holds, which the
// C library names although no header does (glibc's "Unknown error 256",
// musl's "No error information"), and last "longest NUMBER TEXT": of every
// errno value the kernel can return, 1 to 4095, the one with the longest
// text (the lowest such number).  A FUSE file system or a seccomp filter
// may fail a write or a flush with any of them.  Built with the
// program's compiler and linked as it is, and run under the emulator in a
// cross build, it gives the process-level suite the numbers and texts of
// the program's own C library (glibc's "Input/output error" is musl's "I/O
// error", and their longest texts differ).  Plain C, its headers and
// nothing else, so that it builds against any C library.

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    static const struct {
        const char *name;
        int value;
    } errors[] = {
        {"EAGAIN", EAGAIN}, {"EBADF", EBADF},         {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
        {"EINTR", EINTR},   {"EIO", EIO},             {"ENOSPC", ENOSPC}, {"ENOTCONN", ENOTCONN},
        {"EOVERFLOW", EOVERFLOW}, {"EPIPE", EPIPE},   {"ESHUTDOWN", ESHUTDOWN},
    };
    int longest = 1;
    size_t i;
    int value;
    for (i = 0; i < sizeof errors / sizeof errors[0]; ++i)
        printf("%s %d %s\n", errors[i].name, errors[i].value, strerror(errors[i].value));
    for (value = 2; value <= 4095; ++value)
        if (strlen(strerror(value)) > strlen(strerror(longest)))
            longest = value;
    printf("beyond255 256 %s\n", strerror(256));
    printf("longest %d %s\n", longest, strerror(longest));
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
