// The ELF reader; see elf.h.

#include "elf.h"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "suite.h"

// The suite's own ELF header, mapped with it; the linker (GNU ld, gold,
// lld) names it.  It tells the suite's architecture without /proc.
extern "C" const unsigned char __ehdr_start[] __attribute__((visibility("hidden")));

namespace suite {

Elf elf_of(const std::string &path)
{
    unsigned char h[64] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(h), 20) || std::memcmp(h, "\x7f" "ELF", 4) != 0)
        return {};
    const bool big = h[5] == 2;  // EI_DATA
    Elf elf{big, static_cast<unsigned>(big ? h[18] << 8 | h[19] : h[19] << 8 | h[18]), {}};
    if (h[4] != 2 || big || !in.read(reinterpret_cast<char *>(h + 20), sizeof h - 20))  // ELFCLASS64
        return elf;
    // The dynamic loader the program names, which binds its symbols when it
    // starts; a static program, PIE or not, has none.
    const auto field = [](const unsigned char *p, int bytes) {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | p[i];
        return v;
    };
    const std::uint64_t phoff = field(h + 32, 8), phentsize = field(h + 54, 2), phnum = field(h + 56, 2);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[56];  // Elf64_Phdr
        in.seekg(static_cast<std::streamoff>(phoff + i * phentsize));
        if (!in.read(reinterpret_cast<char *>(ph), sizeof ph) || field(ph, 4) != 3)  // PT_INTERP
            continue;
        std::string name(field(ph + 32, 8), '\0');  // p_filesz, the terminating 0 included
        in.seekg(static_cast<std::streamoff>(field(ph + 8, 8)));  // p_offset
        if (in.read(name.data(), static_cast<std::streamsize>(name.size())))
            elf.interpreter = name.substr(0, name.find('\0'));
        break;
    }
    return elf;
}

bool foreign_program()
{
    static const bool foreign = [] {
        const Elf program = elf_of(command.back());
        Elf self;
        self.big_endian = __ehdr_start[5] == 2;  // EI_DATA
        std::uint16_t machine;                   // e_machine, in the suite's own byte order
        std::memcpy(&machine, __ehdr_start + 18, sizeof machine);
        self.machine = machine;
        return program.machine != 0 && (program.machine != self.machine || program.big_endian != self.big_endian);
    }();
    return foreign;
}

} // namespace suite
