// The straightforward form of the table, as a yardstick: the same
// arithmetic, one printf per line, results unchecked.

#include <cmath>
#include <cstdint>
#include <cstdio>

int main()
{
    for (std::uint32_t day = 1; day <= 365; ++day) {
        const float declination =
            static_cast<float>(23.45 * std::sin(static_cast<double>(day + 284) * 6.28 / 365.0));
        std::printf("%d  %f\n", static_cast<int>(day), static_cast<double>(declination));
    }
    return 0;
}
