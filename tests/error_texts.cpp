// Prints "NAME TEXT" for each errno value the program's write errors can
// report, TEXT being the C library's strerror of it.  Built with the
// program's compiler and linked as it is, and run under the emulator in a
// cross build, it gives the process-level suite the texts of the program's
// own C library (glibc's "Input/output error" is musl's "I/O error").
// It includes C headers only, as the program does, so that it builds
// against musl's too.

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main()
{
    const struct {
        const char *name;
        int value;
    } errors[] = {
        {"EAGAIN", EAGAIN}, {"EBADF", EBADF},         {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
        {"EINTR", EINTR},   {"EIO", EIO},             {"ENOSPC", ENOSPC}, {"ENOTCONN", ENOTCONN},
        {"EOVERFLOW", EOVERFLOW}, {"EPIPE", EPIPE},   {"ESHUTDOWN", ESHUTDOWN},
    };
    for (const auto &e : errors)
        printf("%s %s\n", e.name, strerror(e.value));
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
