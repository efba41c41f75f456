// Locale building; see locales.h.

#include "locales.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "spawn.h"
#include "streams.h"
#include "suite.h"

namespace suite {

namespace {

// Builds locales on demand and remembers how each attempt went. comma_locale calls build only for
// a name not yet in outcomes; build settles the directory, runs localedef under a file lock if the
// locale is not there yet, and then checks its decimal point. locpath stays empty until a build
// has settled the directory, so locale_path is of use only after comma_locale.
std::string locpath;                           // where the locales are built
// Only this directory is deleted by forget_locales; a shared one is left for the other processes
// using it.
std::string scratch_locpath;                   // locpath, if this process made it
std::map<std::string, LocaleBuilt> outcomes;  // of building each locale so far

LocaleBuilt run_localedef(const std::string &source, const std::string &locale)
{
    // The slash in the output name makes localedef write a directory there instead of adding to
    // the system's locale archive.
    const Result made = spawn({"localedef", "-i", source, "-f", "UTF-8", locpath + "/" + locale}, {});
    if (made.unstarted == Unstarted::exec)
        return {LocaleBuilt::missing, "cannot run localedef (Debian package libc-bin): " + made.why_unstarted};
    if (!made.exited_with(0)) {
        std::ostringstream how;
        how << made;
        return {LocaleBuilt::failed, "localedef " + locale + " " + how.str() + "\n" + made.err};
    }
    return {LocaleBuilt::yes, ""};
}

LocaleBuilt build(const std::string &locale)
{
    // "de_DE.UTF-8" gives "de_DE"; a name without a dot is used whole.
    const std::string source = locale.substr(0, locale.find('.'));
    if (access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0)
        return {LocaleBuilt::missing, "no locale source /usr/share/i18n/locales/" + source +
                                          " (Debian package locales), so a locale-following program could not be told apart"};
    if (locpath.empty() && !shared_locales.empty()) {
        // EEXIST is no error, since another process may have made the shared directory first.
        if (mkdir(shared_locales.c_str(), 0777) != 0 && errno != EEXIST)
            return {LocaleBuilt::failed, error_text("mkdir " + shared_locales)};
        locpath = shared_locales;
    } else if (locpath.empty()) {
        std::string dir = scratch_template("declination_locales");
        if (!mkdtemp(dir.data()))
            return {LocaleBuilt::failed, error_text("mkdtemp " + dir)};
        locpath = scratch_locpath = dir;
    }
    // One lock for each locale, so that different ones are built at once.
    const std::string lock_file = locpath + "/" + locale + ".lock";
    // The lock belongs to the open file, so without O_CLOEXEC a child could inherit it and hold it
    // beyond the close below.
    const int lock = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        const std::string failed = error_text("locking " + lock_file);
        if (lock >= 0)
            close(lock);
        return {LocaleBuilt::failed, failed};
    }
    LocaleBuilt outcome = {LocaleBuilt::yes, ""};
    // Tested under the lock: a process that waited finds what the previous holder built and does
    // not build it again.
    if (access((locpath + "/" + locale + "/LC_NUMERIC").c_str(), F_OK) != 0)
        outcome = run_localedef(source, locale);
    close(lock);
    if (outcome.outcome != LocaleBuilt::yes)
        return outcome;
    // What the cases prove rests on the locale's decimal comma: one that
    // the C library could not read would leave a locale-following program
    // printing points.  The test's own reads it as the program's, given
    // LOCPATH.
    const char *before = std::getenv("LOCPATH");
    // A copy, because the setenv below may invalidate the string getenv returned; afterwards
    // BEFORE only tells unset from empty.
    const std::string kept = before ? before : "";
    setenv("LOCPATH", locpath.c_str(), 1);
    const locale_t loaded = newlocale(LC_NUMERIC_MASK, locale.c_str(), locale_t{});
    // Copied before freelocale, which may free the text.
    const std::string point = loaded ? nl_langinfo_l(RADIXCHAR, loaded) : "";
    if (loaded)
        freelocale(loaded);
    if (before)
        setenv("LOCPATH", kept.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (point != ",")
        return {LocaleBuilt::failed, "the locale " + locale + " built in " + locpath +
                                         (loaded ? " has the decimal point \"" + point + "\", not a comma"
                                                 : " cannot be loaded by the test's C library")};
    return {LocaleBuilt::yes, ""};
}

} // namespace

const LocaleBuilt &comma_locale(const std::string &locale)
{
    auto made = outcomes.find(locale);
    // Failures are remembered too, so a locale is tried once. Map entries do not move, so the
    // reference returned holds until forget_locales.
    if (made == outcomes.end())
        made = outcomes.emplace(locale, build(locale)).first;
    return made->second;
}

const std::string &locale_path()
{
    return locpath;
}

void forget_locales()
{
    if (!scratch_locpath.empty())
        std::filesystem::remove_all(scratch_locpath);
    locpath.clear();
    scratch_locpath.clear();
    outcomes.clear();
}

} // namespace suite
