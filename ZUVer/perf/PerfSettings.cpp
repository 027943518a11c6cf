#include "ZUVer/perf/PerfSettings.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace kelvo {

bool PerfSettings::enabledFromValue(const char* value)
{
    return value == nullptr || std::strcmp(value, "0") != 0;
}

double PerfSettings::thresholdMsFromValue(const char* value)
{
    constexpr double defaultMs = 50;
    if (value == nullptr || *value == '\0' || std::isspace(static_cast<unsigned char>(*value)))
        return defaultMs;
    // QCoreApplication calls setlocale(LC_ALL, ""), so a plain strtod would read "12,5" under a
    // German locale and refuse "12.5"; the value is defined in the C locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return defaultMs;
    char* end = nullptr;
    const double parsed = strtod_l(value, &end, cLocale);
    if (end == value || *end != '\0')
        return defaultMs;
    return parsed;
}

} // namespace kelvo
