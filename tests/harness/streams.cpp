// Small pipes and sockets, scratch files and the reading of descriptors;
// see streams.h.

#include "streams.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace suite {

namespace {

// A small pipe asks for this size, one page on most machines; the kernel
// rounds it up to a page of its own, 16 or 64 KiB on some.
constexpr int small_pipe_request = 4096;

} // namespace

std::string error_text(const std::string &what)
{
    // Reads errno as it stands now, so call this straight after the failing call, before a close
    // can change it.
    return what + ": " + std::strerror(errno);
}

std::string scratch_template(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: "out" then gives /tmp/out.XXXXXX. mkostemp needs the six
    // X's at the very end.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + ".XXXXXX";
}

int scratch_file(const std::string &name)
{
    std::string path = scratch_template(name);
    // Overwrites the X's in path itself, so the unlink below removes the name really created.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(error_text("mkostemp " + path));
    unlink(path.c_str());
    return fd;
}

void read_to_end(int fd, std::string &into)
{
    char buf[4096];
    ssize_t n;
    // An interrupted read is retried; the inner test keeps its -1 from being cast to a huge
    // length.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            into.append(buf, static_cast<std::size_t>(n));
    close(fd);
}

std::string contents(int fd)
{
    std::string text;
    // The offset is wherever the last write left it, so without this the read would start there.
    lseek(fd, 0, SEEK_SET);
    read_to_end(fd, text);
    return text;
}

void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(error_text("pipe"));
}

void make_small(Out out, int fds[2])
{
    if (out == Out::SmallPipe) {
        make_pipe(fds);
        if (fcntl(fds[1], F_SETPIPE_SZ, small_pipe_request) < 0)
            throw std::runtime_error(error_text("F_SETPIPE_SZ"));
        return;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(error_text("socketpair"));
    const int smallest = 1;  // raised to the kernel's minimum
    // Set on the writing end, since a Unix stream socket charges unread data to its sender's
    // buffer.
    if (setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) != 0)
        throw std::runtime_error(error_text("SO_SNDBUF"));
}

std::size_t small_capacity(Out out)
{
    int fds[2];
    make_small(out, fds);
    ssize_t n = out == Out::SmallPipe ? fcntl(fds[1], F_GETPIPE_SZ) : -1;
    // Nobody reads fds[0], so a blocking write could hang; non-blocking, it returns the part that
    // fitted. If fcntl fails, n stays -1.
    if (out == Out::SmallSocket && fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0)
        n = write(fds[1], expected_table.data(), expected_table.size());
    // Taken before the closes, which may change errno; used only if n is negative.
    const std::string failed = error_text("measuring the small output");
    close(fds[0]);
    close(fds[1]);
    if (n < 0)
        throw std::runtime_error(failed);
    // A socket's figure never exceeds the table's size, but a pipe's is its full capacity and may.
    return static_cast<std::size_t>(n);
}

std::string holds_whole_table(Out out, std::size_t fits)
{
    return std::string(out == Out::SmallPipe ? "the smallest pipe" : "the smallest socket buffer") +
           " here holds " + std::to_string(fits) + " bytes (the page is " + std::to_string(getpagesize()) +
           " bytes), the whole table, so no write of it is cut short";
}

} // namespace suite
