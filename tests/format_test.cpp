// Checks put_fixed6 against the C library's "%.6f" of the widened float.
//
// Usage: format_test binade E     every float in [2^E, 2^(E+1))
//        format_test table        the 365 values the program prints
//        format_test edges        carries, ties, the smallest magnitudes and
//                                 the ends of the domain
//        format_test random N     N floats of the whole domain, both signs,
//                                 drawn with a fixed seed
//
// Prints what it checked and every difference (the first few in full), and
// exits 1 if there was any.  It is a plain program, built with the
// program's own compiler, so that a cross build runs it under the emulator.

#include "fixed6.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t bits_of(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float float_of(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

struct Checker {
    unsigned long checked = 0;
    unsigned long differ = 0;

    // VALUE is in the domain: put_fixed6 must write what snprintf does.
    void same_as_printf(float value)
    {
        char want[64];
        std::snprintf(want, sizeof want, "%.6f", static_cast<double>(value));
        char got[fixed6_max + 1];
        const char *const end = put_fixed6(got, value);
        const std::string written = end ? std::string(got, static_cast<std::size_t>(end - got)) : "";
        ++checked;
        if (end && end - got <= fixed6_max && written == want)
            return;
        if (++differ <= 10)
            std::printf("  %a (bits %08lx): put_fixed6 wrote \"%s\", %%.6f writes \"%s\"\n",
                        static_cast<double>(value), static_cast<unsigned long>(bits_of(value)),
                        end ? written.c_str() : "(nothing: out of domain)", want);
    }

    // VALUE is outside the domain: put_fixed6 must refuse it, writing nothing.
    void refused(float value)
    {
        char got[fixed6_max + 1];
        std::memset(got, 'x', sizeof got);
        ++checked;
        if (!put_fixed6(got, value) && got[0] == 'x')
            return;
        if (++differ <= 10)
            std::printf("  %a (bits %08lx): outside the domain, yet not refused\n",
                        static_cast<double>(value), static_cast<unsigned long>(bits_of(value)));
    }

    int report(const std::string &what) const
    {
        std::printf("format_test: %s: %lu values checked, %lu wrong\n", what.c_str(), checked, differ);
        return differ == 0 ? 0 : 1;
    }
};

int binade(int e)
{
    Checker c;
    const std::uint32_t first = bits_of(std::ldexp(1.0f, e));
    const std::uint32_t last = bits_of(std::ldexp(1.0f, e + 1));
    for (std::uint32_t b = first; b < last; ++b)
        c.same_as_printf(float_of(b));
    return c.report("every float in [2^" + std::to_string(e) + ", 2^" + std::to_string(e + 1) + ")");
}

int table()
{
    // The values as the program computes them, each narrowed to float.
    Checker c;
    for (std::uint32_t day = 1; day <= 365; ++day) {
        volatile float value = static_cast<float>(23.45 * std::sin(static_cast<double>(day + 284) * 6.28 / 365.0));
        c.same_as_printf(value);
    }
    return c.report("the 365 values of the table");
}

int edges()
{
    Checker c;
    std::vector<float> values = {0.0f, 1.0f, 9.0f, 10.0f, 23.45f, 99.0f, 100.0f, 1e6f, 4294967040.0f};

    // The n floats next to F, towards TOWARDS.
    const auto neighbours = [&](float f, float towards, int n) {
        for (int i = 0; i < n; ++i)
            values.push_back(f = std::nextafter(f, towards));
    };

    // The smallest magnitudes: subnormals, and the floats around 0.0000005,
    // where the sixth decimal turns from 0 to 1.
    for (std::uint32_t b = 1; b < 64; ++b)
        values.push_back(float_of(b));
    values.push_back(float_of(0x007fffff));  // the largest subnormal
    values.push_back(float_of(0x00800000));  // the smallest normal
    values.push_back(5e-7f);
    neighbours(5e-7f, 0.0f, 3);
    neighbours(5e-7f, 1.0f, 3);

    // Carries: the floats on either side of every power of ten in the
    // domain, and of the points just under it where the last decimal rolls
    // over (9.9999995, 99.9999995, ...).
    for (double ten = 1e-6; ten < 4.2e9; ten *= 10)
        for (float f : {static_cast<float>(ten), static_cast<float>(ten - 5e-7)}) {
            values.push_back(f);
            neighbours(f, 0.0f, 4);
            neighbours(f, 1e10f, 4);
        }

    // Exact ties: value * 10^6 ends in exactly .5 only for value = k / 2^7
    // with k odd (0.0078125 goes to 0.007812, 0.0234375 to 0.023438), up to
    // the largest tie 16777215 / 128.  Every eighth of them, and the last.
    for (std::uint32_t k = 1; k < (1u << 24); k += 16)
        values.push_back(std::ldexp(static_cast<float>(k), -7));
    values.push_back(std::ldexp(static_cast<float>((1u << 24) - 1), -7));

    for (float f : values) {
        c.same_as_printf(f);
        c.same_as_printf(-f);
    }

    // Outside the domain: 2^32 and beyond, infinities, NaNs.
    const float huge[] = {4294967296.0f, 1e10f, 3.4e38f, INFINITY, NAN, float_of(0x7f800001)};
    for (float f : huge) {
        c.refused(f);
        c.refused(-f);
    }
    return c.report("carries, ties, the smallest magnitudes and the ends of the domain");
}

int random_floats(unsigned long count)
{
    // Uniform over the bit patterns of the domain, so every exponent is
    // tried as often as any other.
    Checker c;
    std::mt19937 gen(20261222);
    std::uniform_int_distribution<std::uint32_t> pattern(0, bits_of(4294967040.0f));
    for (unsigned long i = 0; i < count; ++i) {
        const std::uint32_t b = pattern(gen);
        c.same_as_printf(float_of(i % 2 ? b | 0x80000000u : b));
    }
    return c.report(std::to_string(count) + " random floats of the domain");
}

int usage(const char *name)
{
    std::fprintf(stderr, "usage: %s binade E | table | edges | random N\n", name);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc >= 2 ? argv[1] : "";
    if (what == "binade" && argc == 3)
        return binade(std::atoi(argv[2]));
    if (what == "table" && argc == 2)
        return table();
    if (what == "edges" && argc == 2)
        return edges();
    if (what == "random" && argc == 3)
        return random_floats(std::strtoul(argv[2], nullptr, 10));
    return usage(argv[0]);
}
