#include "app/viewmodel/TextOrder.h"

namespace kelvo {

QString nameSortKey(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.normalized(QString::NormalizationForm_C);
    }
    return name;
}

int compareSortKeys(const QString& a, const QString& b)
{
    // UTF-16 order puts U+E000..U+FFFF after the surrogates of U+10000 and above; compare whole
    // code points instead.
    auto ai = a.begin();
    auto bi = b.begin();
    while (ai != a.end() && bi != b.end()) {
        if (*ai != *bi) {
            const auto codePoint = [](QString::const_iterator& it, QString::const_iterator end) -> char32_t {
                if (it->isHighSurrogate() && it + 1 != end && (it + 1)->isLowSurrogate())
                    return QChar::surrogateToUcs4(*it, *(it + 1));
                return it->unicode();
            };
            const char32_t x = codePoint(ai, a.end());
            const char32_t y = codePoint(bi, b.end());
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        ++ai;
        ++bi;
    }
    if (ai == a.end())
        return bi == b.end() ? 0 : -1;
    return 1;
}

int compareNames(const QString& a, const QString& b)
{
    return compareSortKeys(nameSortKey(a), nameSortKey(b));
}

} // namespace kelvo
