// The ELF reader: what the headers of the program (or of the suite itself)
// say of its architecture, byte order and dynamic loader, which decide the
// cases that can run on it.

#ifndef DECLINATION_TEST_ELF_H
#define DECLINATION_TEST_ELF_H

#include <string>

namespace suite {

// What the ELF headers of the file at PATH say, all zero if it is no ELF file.
struct Elf {
    bool big_endian = false;
    unsigned machine = 0;     // e_machine: EM_X86_64 and the like, of <elf.h>
    std::string interpreter;  // PT_INTERP of a 64-bit little-endian program; empty for a static one
};

Elf elf_of(const std::string &path);

// Whether the program is of another architecture or byte order than this
// test suite: one run by an emulator, or a 32-bit one.
bool foreign_program();

} // namespace suite

#endif
