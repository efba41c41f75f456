// fixed6.h - a float in fixed-point notation with six decimals
//
// put_fixed6 writes what the C library's "%f" writes for the float widened
// to double: an optional minus sign, the integer part with no padding, a
// point and six decimals, correctly rounded, an exact tie going to the even
// last digit.  Negative values that round to zero keep their sign, as with
// "%f" ("-0.000000").  It works in integer arithmetic on the float's bits, so
// it calls nothing, needs no run-time library, and gives the same text
// whatever the floating-point flags of the build.
//
// Domain: |value| < 2^32 (the declination is bounded by 23.45).  A float is
// m * 2^e with m < 2^24; in the domain e <= 8, so the scaled value
// m * 10^6 * 2^e is below 2^52 and every step below is exact in 64 bits.
// Outside the domain, infinities and NaNs included, it writes nothing and
// returns nullptr.

#ifndef DECLINATION_FIXED6_H
#define DECLINATION_FIXED6_H

#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "put_fixed6 reads the bits of an IEEE-754 single-precision float");

// The longest text put_fixed6 writes: a sign, ten integer digits, the point
// and six decimals.
constexpr int fixed6_max = 18;

// Writes VALUE at P, which has room for fixed6_max bytes, and returns the
// end of what it wrote; nullptr, having written nothing, outside the domain.
inline char *put_fixed6(char *p, float value) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = bits >> 23 & 0xff;
    if (biased >= 127 + 32)  // |value| >= 2^32, infinite or NaN
        return nullptr;

    // value = m * 2^e exactly; subnormals have no implicit leading bit.
    std::uint64_t m = bits & 0x7fffff;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000;
        e = static_cast<int>(biased) - 150;
    }

    // q = value * 10^6, rounded to the nearest integer, ties to even: adding
    // half a unit less one, plus the last bit that is kept, carries into the
    // kept bits exactly when the rest is above half, or is half and the kept
    // part is odd.
    const std::uint64_t scaled = m * 1000000;  // < 2^44
    std::uint64_t q = 0;
    if (e >= 0) {
        q = scaled << e;  // an integer already: nothing to round
    } else if (e > -64) {
        const int shift = -e;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        q = (scaled + (half - 1) + (scaled >> shift & 1)) >> shift;
    }
    // else: scaled < 2^44 <= half, so q rounds down to 0.

    if (bits >> 31)
        *p++ = '-';
    // The digits come two at a time from a binary fixed-point copy y of a
    // decimal fraction of q, with the point 56 bits up: each step multiplies
    // what is below the point by 100 and takes the two digits above it.  The
    // copy is made with a factor that exceeds the exact 2^56 / 10^k by less
    // than 1, so y is too large by less than its multiplicand, which is below
    // 2^56 / 10^k, one unit of the last digit taken: every digit is exact.
    static constexpr char pairs[] =
        "00010203040506070809" "10111213141516171819" "20212223242526272829"
        "30313233343536373839" "40414243444546474849" "50515253545556575859"
        "60616263646566676869" "70717273747576777879" "80818283848586878889"
        "90919293949596979899";
    constexpr int point = 56;
    constexpr std::uint64_t below = (std::uint64_t{1} << point) - 1;
    std::uint64_t y;
    if (q < 100000000) {
        // Below 100, the common case: y is q / 10^8, whose first two digits
        // are the integer part.
        y = q * (((std::uint64_t{1} << point) + 99999999) / 100000000) * 100;
        const char *two = pairs + 2 * (y >> point);
        if (two[0] != '0')
            *p++ = two[0];
        *p++ = two[1];
    } else {
        // The integer part, below 2^32, least significant digit first.
        char digits[10];
        int n = 0;
        for (std::uint64_t whole = q / 1000000; whole != 0; whole /= 10)
            digits[n++] = static_cast<char>('0' + whole % 10);
        while (n > 0)
            *p++ = digits[--n];
        y = q % 1000000 * (((std::uint64_t{1} << point) + 999999) / 1000000);
    }
    *p++ = '.';
    const auto next_two = [&] {
        y = (y & below) * 100;
        std::memcpy(p, pairs + 2 * (y >> point), 2);
        p += 2;
    };
    next_two();
    next_two();
    next_two();
    return p;
}

#endif
