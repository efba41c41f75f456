// Checks put_fixed6 against the C library's "%.6f" of the widened float, and
// that it refuses every value outside its domain, |value| < 100.
//
// Usage: format_test binade E     every float in [2^E, 2^(E+1))
//        format_test edges        carries, ties, the smallest magnitudes and
//                                 both ends of the domain
//        format_test random N     N floats of the whole domain, both signs,
//                                 drawn with a fixed seed
//        format_test exhaustive   every float bit pattern, on every core,
//                                 against std::to_chars
//
// Prints what it checked and every difference (the first few in full), and
// exits 1 if there was any.  It is a plain program, built with the
// program's own compiler, so that a cross build runs it under the emulator.

#include "fixed6.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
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

// Whether put_fixed6 must write VALUE: the domain, as a comparison of
// floats (false for NaNs).
bool in_domain(float value)
{
    return value > -100.0f && value < 100.0f;
}

struct Checker {
    unsigned long checked = 0;
    unsigned long differ = 0;

    // Says what is wrong with VALUE, for the first few.
    void wrong(float value, const std::string &what)
    {
        if (++differ <= 10)
            std::printf("  %a (bits %08lx): %s\n", static_cast<double>(value),
                        static_cast<unsigned long>(bits_of(value)), what.c_str());
    }

    // What put_fixed6 writes for VALUE must be WANT, at most fixed6_max
    // bytes, or, where WANT is null, nothing: VALUE is refused.  The buffer
    // has room beyond fixed6_max, so that a text too long shows here rather
    // than overrunning it.  No string is made unless VALUE is wrong: the
    // every-float check calls this four billion times.
    void expect(float value, const char *want)
    {
        char got[32];
        std::memset(got, 'x', sizeof got);
        const char *const end = put_fixed6(got, value);
        const std::size_t length = end ? static_cast<std::size_t>(end - got) : 0;
        const auto text = [&] { return "\"" + std::string(got, length) + "\""; };
        ++checked;
        if (!want) {
            if (end || got[0] != 'x')
                wrong(value, "outside the domain, yet put_fixed6 wrote " + (end ? text() : "something"));
        } else if (!end) {
            wrong(value, std::string("put_fixed6 refused it, it must write \"") + want + "\"");
        } else if (length > static_cast<std::size_t>(fixed6_max)) {
            wrong(value, "put_fixed6 wrote " + text() + ", longer than fixed6_max, " + std::to_string(fixed6_max));
        } else if (length != std::strlen(want) || std::memcmp(got, want, length) != 0) {
            wrong(value, "put_fixed6 wrote " + text() + ", it must write \"" + want + "\"");
        }
    }

    // Holds VALUE to snprintf's "%.6f" in the domain, and to refusal outside
    // it.  WANT receives what snprintf writes, or "" outside the domain.
    void check(float value, char (&want)[32])
    {
        want[0] = '\0';
        if (in_domain(value))
            std::snprintf(want, sizeof want, "%.6f", static_cast<double>(value));
        expect(value, want[0] ? want : nullptr);
    }

    void check(float value)
    {
        char want[32];
        check(value, want);
    }

    void add(const Checker &other)
    {
        checked += other.checked;
        differ += other.differ;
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
        c.check(float_of(b));
    return c.report("every float in [2^" + std::to_string(e) + ", 2^" + std::to_string(e + 1) + ")");
}

int edges()
{
    Checker c;
    std::vector<float> values = {0.0f, 1.0f, 9.0f, 10.0f, 23.45f, 99.0f, 100.0f, 128.0f};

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

    // Carries: the floats on either side of every power of ten up to 1000,
    // and of the points just under it where the last decimal rolls over
    // (9.9999995, 99.9999995, ...).  Around 100 they are the end of the
    // domain: 100 - 2^-17, the largest float below 100, is written
    // "99.999992"; 100 and above are refused.
    for (double ten = 1e-6; ten < 1001; ten *= 10)
        for (float f : {static_cast<float>(ten), static_cast<float>(ten - 5e-7)}) {
            values.push_back(f);
            neighbours(f, 0.0f, 4);
            neighbours(f, 1e10f, 4);
        }

    // Exact ties: value * 10^6 ends in exactly .5 only for value = k / 2^7
    // with k odd (0.0078125 goes to 0.007812, 0.0234375 to 0.023438).  All
    // of them up to 128, past the domain's end at 100.
    for (std::uint32_t k = 1; k < 128 * 128; k += 2)
        values.push_back(std::ldexp(static_cast<float>(k), -7));

    // Beyond the domain: the first and last float of every binade from 128
    // on, and the largest values, infinities and NaNs.
    for (int e = 7; e < 128; ++e) {
        values.push_back(std::ldexp(1.0f, e));
        values.push_back(std::nextafter(e == 127 ? INFINITY : std::ldexp(1.0f, e + 1), 0.0f));
    }
    for (float f : {1e6f, 4294967296.0f, 1e10f, 3.4e38f, INFINITY, NAN, float_of(0x7f800001), float_of(0x7fffffff)})
        values.push_back(f);

    for (float f : values) {
        c.check(f);
        c.check(-f);
    }
    return c.report("carries, ties, the smallest magnitudes and both ends of the domain");
}

int random_floats(unsigned long count)
{
    // Uniform over the bit patterns of the domain, so every exponent is
    // tried as often as any other.
    Checker c;
    std::mt19937 gen(20261222);
    std::uniform_int_distribution<std::uint32_t> pattern(0, bits_of(100.0f) - 1);
    for (unsigned long i = 0; i < count; ++i) {
        const std::uint32_t b = pattern(gen);
        c.check(float_of(i % 2 ? b | 0x80000000u : b));
    }
    return c.report(std::to_string(count) + " random floats of the domain");
}

// Every one of the 2^32 bit patterns.  The text each must have comes from
// std::to_chars with chars_format::fixed and precision 6, which the C++
// standard defines as what printf's "%.6f" writes in the C locale, at
// about a third of snprintf's cost: a billion values make that the bulk of
// the check's time.  The other sets ask snprintf itself.  A to_chars that
// strayed from "%.6f" would fail this check rather than hide a fault: it
// and put_fixed6 share no code, so they agree on a wrong text only where
// both are wrong.
//
// to_chars is asked only about the positive patterns (sign bit clear, NaNs
// included); each negative one must be written as "-" followed by the text
// of its magnitude, within fixed6_max bytes as every text is, or refused
// with it.  That is what "%.6f" writes for a negative value, a minus sign
// and the magnitude converted as a positive value is, rounded to nearest,
// which is symmetric; the edges and random sets compare negative values
// with snprintf itself, both signs of every one of them, so a library that
// were not symmetric would show there.
int exhaustive()
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr std::uint32_t chunk = 1u << 20;
    constexpr std::uint32_t chunks = 0x80000000u / chunk;
    std::atomic<std::uint32_t> next{0};
    std::vector<Checker> checkers(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            Checker &c = checkers[t];
            for (std::uint32_t i; (i = next.fetch_add(1)) < chunks;)
                for (std::uint32_t b = i * chunk; b < (i + 1) * chunk; ++b) {
                    const float magnitude = float_of(b);
                    char positive[32] = "";
                    if (in_domain(magnitude)) {
                        const auto written = std::to_chars(positive, positive + sizeof positive - 1,
                                                           static_cast<double>(magnitude),
                                                           std::chars_format::fixed, 6);
                        *written.ptr = '\0';
                    }
                    c.expect(magnitude, positive[0] ? positive : nullptr);
                    char negative[1 + sizeof positive] = "-";
                    std::memcpy(negative + 1, positive, sizeof positive);
                    const float value = float_of(b | 0x80000000u);
                    c.expect(value, in_domain(value) ? negative : nullptr);
                }
        });
    for (std::thread &w : workers)
        w.join();
    Checker total;
    for (const Checker &c : checkers)
        total.add(c);
    return total.report("every float, on " + std::to_string(threads) + " threads");
}

int usage(const char *name)
{
    std::fprintf(stderr, "usage: %s binade E | edges | random N | exhaustive\n", name);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc >= 2 ? argv[1] : "";
    if (what == "binade" && argc == 3)
        return binade(std::atoi(argv[2]));
    if (what == "edges" && argc == 2)
        return edges();
    if (what == "random" && argc == 3)
        return random_floats(std::strtoul(argv[2], nullptr, 10));
    if (what == "exhaustive" && argc == 2)
        return exhaustive();
    return usage(argv[0]);
}
