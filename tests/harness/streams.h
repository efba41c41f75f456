// Small pipes and sockets, scratch files and the reading of descriptors:
// what the harness builds a run's standard streams from, and what the
// cases that need a small output ask of it.

#ifndef DECLINATION_TEST_STREAMS_H
#define DECLINATION_TEST_STREAMS_H

#include <cstddef>
#include <string>

#include "spawn.h"

namespace suite {

// "WHAT: " and the text of errno.
std::string error_text(const std::string &what);

// A pipe whose ends are closed at exec; throws if none can be made.
void make_pipe(int fds[2]);

// The two ends of a small output, Out::SmallPipe or Out::SmallSocket: the
// program writes to fds[1], the test reads fds[0].
void make_small(Out out, int fds[2]);

// How much of the table a small output takes before writing blocks, or
// fails when non-blocking: the pipe's size as the kernel really made it, or
// what a socket set up the same way takes of the table.
std::size_t small_capacity(Out out);

// Why a case that needs a small output cannot run here, if it holds FITS
// bytes, the whole table.
std::string holds_whole_table(Out out, std::size_t fits);

// A template for mkostemp or mkdtemp in the scratch directory: TMPDIR, as
// for other programs, or /tmp.
std::string scratch_template(const std::string &name);

// A fresh scratch file, open for reading and writing, already unlinked so
// that nothing is left behind: it is read back through the descriptor.
int scratch_file(const std::string &name);

// Appends what FD gives to INTO until its end, and closes it.
void read_to_end(int fd, std::string &into);

// All that the scratch file FD holds, from its start; FD is closed.
std::string contents(int fd);

} // namespace suite

#endif
