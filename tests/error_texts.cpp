// Prints "NAME TEXT" for each errno value the program's write errors can
// report, TEXT being the C library's strerror of it.  Built with the
// program's compiler and linked as it is, and run under the emulator in a
// cross build, it gives the process-level suite the texts of the program's
// own C library (glibc's "Input/output error" is musl's "I/O error").

#include <cerrno>
#include <cstdio>
#include <cstring>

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
        std::printf("%s %s\n", e.name, std::strerror(e.value));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
