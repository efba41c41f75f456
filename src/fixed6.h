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
// Domain: |value| < 100, the values whose text has at most two integer
// digits (the declination is bounded by 23.45).  No float lies between
// 99.9999995, where the text would turn to "100.000000", and 100: the
// largest below 100, 100 - 2^-17, is written "99.999992".  Outside the
// domain, infinities and NaNs included, it writes nothing and returns
// nullptr.

#ifndef DECLINATION_FIXED6_H
#define DECLINATION_FIXED6_H

// C headers only, as in main.cpp: built against musl's headers too.
#include <float.h>
#include <stdint.h>
#include <string.h>

static_assert(FLT_RADIX == 2 && FLT_MANT_DIG == 24 && FLT_MIN_EXP == -125 && FLT_MAX_EXP == 128 &&
                  sizeof(float) == 4,
              "put_fixed6 reads the bits of an IEEE-754 single-precision float");

// The longest text put_fixed6 writes: a sign, two integer digits, the point
// and six decimals.
constexpr int fixed6_max = 10;

// Writes VALUE at P, which has room for fixed6_max bytes, and returns the
// end of what it wrote; nullptr, having written nothing, outside the domain.
inline char *put_fixed6(char *p, float value) noexcept
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    // Magnitudes are ordered as their bit patterns are, and 100 is 0x42c80000;
    // infinities and NaNs lie above every finite value.
    if ((bits & 0x7fffffff) >= 0x42c80000)
        return nullptr;
    const uint32_t biased = bits >> 23 & 0xff;

    // |value| = m * 2^-shift exactly, with m < 2^24 and, below 100,
    // shift >= 17: there is always a fraction to round.  Subnormals have no
    // implicit leading bit.
    uint64_t m = bits & 0x7fffff;
    int shift = 149;
    if (biased != 0) {
        m |= 0x800000;
        shift = 150 - static_cast<int>(biased);
    }

    // q = |value| * 10^6, rounded to the nearest integer, ties to even:
    // adding half a unit less one, plus the last bit that is kept, carries
    // into the kept bits exactly when the rest is above half, or is half and
    // the kept part is odd.  Every step is exact in 64 bits.
    const uint64_t scaled = m * 1000000;  // < 2^44
    uint64_t q = 0;
    if (shift < 64) {
        const uint64_t half = uint64_t{1} << (shift - 1);
        q = (scaled + (half - 1) + (scaled >> shift & 1)) >> shift;
    }
    // else: scaled < 2^44 <= half, so q rounds down to 0.  Below 100, q is
    // at most 99999992: two integer digits.

    if (bits >> 31)
        *p++ = '-';
    // The digits of q, two at a time from a table of the pairs 00 to 99,
    // each pair the quotient of q by its power of ten, modulo 100: the
    // integer part with no leading zero, the point, the six decimals.
    // q < 10^8 fits in 32 bits, where dividing by a constant needs no
    // run-time routine on any target.
    static constexpr char pairs[] =
        "00010203040506070809" "10111213141516171819" "20212223242526272829"
        "30313233343536373839" "40414243444546474849" "50515253545556575859"
        "60616263646566676869" "70717273747576777879" "80818283848586878889"
        "90919293949596979899";
    const auto digits = static_cast<uint32_t>(q);
    const char *const whole = pairs + 2 * (digits / 1000000);
    if (whole[0] != '0')
        *p++ = whole[0];
    *p++ = whole[1];
    *p++ = '.';
    const uint32_t decimals = digits % 1000000;
    memcpy(p, pairs + 2 * (decimals / 10000), 2);
    memcpy(p + 2, pairs + 2 * (decimals / 100 % 100), 2);
    memcpy(p + 4, pairs + 2 * (decimals % 100), 2);
    return p + 6;
}

#endif
