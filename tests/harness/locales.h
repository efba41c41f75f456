// Locale building: locales whose decimal separator is a comma, built with
// localedef from the system's locale sources, so that a program that
// followed the locale would print "-23,022791" and be caught.  Each is built
// once in a run of the suite, when a case first needs it, into one
// directory that all cases share: with --locales, the one given, which the
// suite's processes share under a lock (and each finds what another
// built), else a scratch one of this process.

#ifndef DECLINATION_TEST_LOCALES_H
#define DECLINATION_TEST_LOCALES_H

#include <string>

namespace suite {

struct LocaleBuilt {
    enum Outcome { yes, missing, failed } outcome;  // missing: something this machine lacks (cases.h)
    std::string why;                                // unless built
};

// LOCALE, LANGUAGE_TERRITORY.UTF-8, built with a decimal comma that the
// test's own C library reads, or why not; built at the first call.
const LocaleBuilt &comma_locale(const std::string &locale);

// The LOCPATH of the locales built.
const std::string &locale_path();

// Removes the locales built, if in a scratch directory of this process,
// and forgets them.
void forget_locales();

} // namespace suite

#endif
