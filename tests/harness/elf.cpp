// The ELF reader; see elf.h.  The headers are read as bytes and their
// fields put together in the file's own byte order, whatever this
// machine's, at the places <elf.h> gives them.

#include "elf.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "suite.h"

// The suite's own ELF header, mapped with it; the linker (GNU ld, gold,
// lld) names it.  It tells the suite's architecture without /proc.
extern "C" const unsigned char __ehdr_start[] __attribute__((visibility("hidden")));

namespace suite {

namespace {

// e_machine is at the same place in a 32-bit and in a 64-bit header, and
// is all that elf_of reads of a 32-bit one.
static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));

// The unsigned number of SIZE bytes at P, most significant first if BIG.
std::uint64_t number(const unsigned char *p, std::size_t size, bool big)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v = v << 8 | p[big ? i : size - 1 - i];
    return v;
}

// The field MEMBER of the structure TYPE whose bytes start at BYTES.
#define DECLINATION_ELF_FIELD(bytes, type, member, big) \
    number((bytes) + offsetof(type, member), sizeof(type::member), (big))

// The e_machine and the byte order of the header whose bytes start at H.
Elf machine_of(const unsigned char *h)
{
    const bool big = h[EI_DATA] == ELFDATA2MSB;
    return {big, static_cast<unsigned>(DECLINATION_ELF_FIELD(h, Elf64_Ehdr, e_machine, big)), {}};
}

} // namespace

Elf elf_of(const std::string &path)
{
    unsigned char h[sizeof(Elf64_Ehdr)] = {};
    constexpr std::streamsize up_to_machine = offsetof(Elf64_Ehdr, e_machine) + sizeof(Elf64_Ehdr::e_machine);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(h), up_to_machine) || std::memcmp(h, ELFMAG, SELFMAG) != 0)
        return {};
    Elf elf = machine_of(h);
    if (h[EI_CLASS] != ELFCLASS64 || elf.big_endian ||
        !in.read(reinterpret_cast<char *>(h + up_to_machine), sizeof h - up_to_machine))
        return elf;
    // The dynamic loader the program names, which binds its symbols when it
    // starts; a static program, PIE or not, has none.
    const std::uint64_t phoff = DECLINATION_ELF_FIELD(h, Elf64_Ehdr, e_phoff, false);
    const std::uint64_t phentsize = DECLINATION_ELF_FIELD(h, Elf64_Ehdr, e_phentsize, false);
    const std::uint64_t phnum = DECLINATION_ELF_FIELD(h, Elf64_Ehdr, e_phnum, false);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[sizeof(Elf64_Phdr)];
        in.seekg(static_cast<std::streamoff>(phoff + i * phentsize));
        if (!in.read(reinterpret_cast<char *>(ph), sizeof ph) ||
            DECLINATION_ELF_FIELD(ph, Elf64_Phdr, p_type, false) != PT_INTERP)
            continue;
        // The name with its terminating 0.
        std::string name(DECLINATION_ELF_FIELD(ph, Elf64_Phdr, p_filesz, false), '\0');
        in.seekg(static_cast<std::streamoff>(DECLINATION_ELF_FIELD(ph, Elf64_Phdr, p_offset, false)));
        if (in.read(name.data(), static_cast<std::streamsize>(name.size())))
            elf.interpreter = name.substr(0, name.find('\0'));
        break;
    }
    return elf;
}

#undef DECLINATION_ELF_FIELD

bool foreign_program()
{
    static const bool foreign = [] {
        const Elf program = elf_of(command.back());
        const Elf self = machine_of(__ehdr_start);
        return program.machine != 0 && (program.machine != self.machine || program.big_endian != self.big_endian);
    }();
    return foreign;
}

} // namespace suite
