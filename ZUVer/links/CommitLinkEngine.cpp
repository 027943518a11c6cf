#include "ZUVer/links/CommitLinkEngine.h"

#include <QTextBoundaryFinder>

#include <unicode/regex.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <chrono>

#include <time.h>

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

icu::UnicodeString aliasOf(const QString& text)
{
    // A read-only alias: the QString outlives every matcher that reads it.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::shared_ptr<const icu::RegexPattern> compilePattern(const QString& pattern, UErrorCode& status,
                                                        UParseError& where)
{
    status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(aliasOf(pattern), 0, where, status));
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

// The shared patterns are constants of this file and always compile.
const icu::RegexPattern& constantPattern(const char16_t* text)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    auto* compiled = icu::RegexPattern::compile(icu::UnicodeString(text), 0, where, status);
    Q_ASSERT(U_SUCCESS(status));
    return *compiled;
}

const icu::RegexPattern& variablesPattern()
{
    static const icu::RegexPattern& pattern = constantPattern(uR"(\$\{([A-Za-z][A-Za-z0-9]*)\})");
    return pattern;
}

const icu::RegexPattern& captureNamePattern()
{
    static const icu::RegexPattern& pattern = constantPattern(uR"(\(\?<([A-Za-z][A-Za-z0-9]*)>)");
    return pattern;
}

struct Found {
    qsizetype start = 0;
    qsizetype end = 0;
    QString group1;
};

// Every match of a shared pattern in a text, left to right. Only for short texts the user typed
// (patterns and templates): these patterns run without a budget.
QList<Found> findAll(const icu::RegexPattern& pattern, const QString& text, bool withGroup)
{
    QList<Found> out;
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return out;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Found f;
        f.start = matcher->start(status);
        f.end = matcher->end(status);
        if (withGroup)
            f.group1 = toQString(matcher->group(1, status));
        out << f;
    }
    return out;
}

QString describeCompileError(UErrorCode status, const UParseError& where)
{
    QString reason;
    switch (status) {
    case U_REGEX_RULE_SYNTAX: reason = QStringLiteral("Syntax error"); break;
    case U_REGEX_BAD_ESCAPE_SEQUENCE: reason = QStringLiteral("Unrecognized backslash escape sequence"); break;
    case U_REGEX_PROPERTY_SYNTAX: reason = QStringLiteral("Incorrect Unicode property"); break;
    case U_REGEX_UNIMPLEMENTED: reason = QStringLiteral("Unsupported regular expression feature"); break;
    case U_REGEX_MISMATCHED_PAREN: reason = QStringLiteral("Incorrectly nested parentheses"); break;
    case U_REGEX_NUMBER_TOO_BIG: reason = QStringLiteral("Decimal number is too large"); break;
    case U_REGEX_BAD_INTERVAL: reason = QStringLiteral("Error in {min,max} interval"); break;
    case U_REGEX_MAX_LT_MIN: reason = QStringLiteral("In {min,max}, max is less than min"); break;
    case U_REGEX_INVALID_BACK_REF: reason = QStringLiteral("Back-reference to a non-existent capture group"); break;
    case U_REGEX_INVALID_FLAG: reason = QStringLiteral("Invalid match mode flag"); break;
    case U_REGEX_LOOK_BEHIND_LIMIT:
        reason = QStringLiteral("Look-behind must have a bounded maximum length");
        break;
    case U_REGEX_SET_CONTAINS_STRING: reason = QStringLiteral("Character sets may not contain strings"); break;
    case U_REGEX_MISSING_CLOSE_BRACKET: reason = QStringLiteral("Missing closing bracket"); break;
    case U_REGEX_INVALID_RANGE: reason = QStringLiteral("Character range is out of order"); break;
    case U_REGEX_PATTERN_TOO_BIG: reason = QStringLiteral("Pattern is too large or complex"); break;
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME: reason = QStringLiteral("Invalid capture group name"); break;
    default: reason = QStringLiteral("Invalid regular expression (%1)").arg(QLatin1String(u_errorName(status))); break;
    }
    if (where.offset >= 0)
        reason += QStringLiteral(" at line %1, character %2").arg(where.line).arg(where.offset);
    return reason;
}

struct Placeholder {
    qsizetype start = 0;
    qsizetype end = 0;
    int32_t group = 0;
};

// Where the authority of a template ends: a placeholder before this point would let commit text
// pick the scheme, the user or the host that a link leads to.
qsizetype authorityEnd(const QString& templ)
{
    const qsizetype schemeEnd = templ.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return templ.size();
    qsizetype i = schemeEnd + 3;
    while (i < templ.size() && templ[i] != QLatin1Char('/') && templ[i] != QLatin1Char('?') &&
           templ[i] != QLatin1Char('#'))
        ++i;
    return i;
}

// Processor time of the calling thread. Asked only once the wall clock says the budget may be
// spent: reading it costs a system call, and the progress callbacks run for every position.
std::chrono::nanoseconds threadTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The budget stops a pattern that backtracks without end, so it counts the work the search did:
// a thread that a busy machine merely set aside has not spent its budget (on the wall clock alone
// every link was dropped under load). The cheap wall clock is watched; when it runs out, the
// thread's processor time decides, and a search that was only waiting gets the rest.
struct Budget {
    explicit Budget(std::chrono::nanoseconds allowed)
        : allowed(allowed), started(threadTime()), deadline(Clock::now() + allowed)
    {
    }
    std::chrono::nanoseconds allowed;
    std::chrono::nanoseconds started;
    Clock::time_point deadline;
    bool expired = false;
    bool check()
    {
        if (expired || Clock::now() < deadline)
            return !expired;
        const std::chrono::nanoseconds used = threadTime() - started;
        if (used >= allowed)
            expired = true;
        else
            deadline = Clock::now() + (allowed - used);
        return !expired;
    }
};

UBool U_CALLCONV onFindProgress(const void* context, int64_t)
{
    return static_cast<Budget*>(const_cast<void*>(context))->check();
}

UBool U_CALLCONV onMatchProgress(const void* context, int32_t)
{
    return static_cast<Budget*>(const_cast<void*>(context))->check();
}

// The first position at or after `from` whose character `stop` accepts, or the text's end. Asked
// with positions that never decrease, it remembers its last answer and so reads each character at
// most once over a whole scan.
template <typename Stop>
class NextStop {
public:
    NextStop(const QString& text, Stop stop) : text_(text), stop_(stop) {}

    qsizetype from(qsizetype position)
    {
        if (position <= found_ && position >= asked_)
            return found_;
        asked_ = position;
        found_ = position;
        while (found_ < text_.size() && !stop_(text_[found_]))
            ++found_;
        return found_;
    }

private:
    const QString& text_;
    Stop stop_;
    qsizetype asked_ = 0;
    qsizetype found_ = -1;
};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeCharacter(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
}

} // namespace

// The web addresses and Markdown links of a text, which rules must not link inside: every
// non-overlapping, leftmost occurrence of "scheme://rest" (a letter, then letters, digits, "+",
// "." or "-", then "://" and at least one character up to white space, "<" or ">") and of
// "[label](target)" (neither part holding a line break, the label no "]", the target no ")"),
// the address winning where both start at one place. A regular expression gives the same
// answer but backtracks from every start: a long run of letters or of "[" took seconds. This
// scan reads each character a bounded number of times, whatever the text.
QList<CommitLinkMatch::Range> CommitLinkEngine::protectedRanges(const QString& text)
{
    QList<CommitLinkMatch::Range> ranges;
    const qsizetype size = text.size();
    auto addressEnd = NextStop(text, [](QChar c) { return c.isSpace() || c == u'<' || c == u'>'; });
    auto labelEnd = NextStop(text, [](QChar c) { return c == u']' || c == u'\n'; });
    auto targetEnd = NextStop(text, [](QChar c) { return c == u')' || c == u'\n'; });
    auto separator = NextStop(text, [](QChar c) { return c == u':'; });

    struct Candidate {
        qsizetype start = -1; // -1: none left in the text
        qsizetype end = -1;
    };
    // The leftmost address starting at or after `from`. Only the "://" decides where one can
    // start: the scheme is the run of scheme characters just before it, from its first letter.
    qsizetype separatorFrom = 0;
    auto nextAddress = [&](qsizetype from) -> Candidate {
        separatorFrom = std::max(separatorFrom, from);
        while (true) {
            const qsizetype colon = separator.from(separatorFrom);
            if (colon >= size)
                return {};
            separatorFrom = colon + 1;
            if (colon + 3 >= size || text[colon + 1] != u'/' || text[colon + 2] != u'/')
                continue;
            qsizetype runStart = colon;
            while (runStart > from && isSchemeCharacter(text[runStart - 1]))
                --runStart;
            while (runStart < colon && !isAsciiLetter(text[runStart]))
                ++runStart;
            if (runStart == colon)
                continue;
            const qsizetype end = addressEnd.from(colon + 3);
            if (end == colon + 3)
                continue;
            // Leave the search for the next "://" where a later start could still find this one.
            separatorFrom = colon;
            return {runStart, end};
        }
    };
    // The leftmost Markdown link starting at or after `from`. Every "[" before the same "]" or line
    // break shares one fate, so a failed attempt skips them all.
    auto nextMarkdown = [&](qsizetype from) -> Candidate {
        qsizetype at = from;
        while (true) {
            const qsizetype open = text.indexOf(u'[', at);
            if (open < 0)
                return {};
            const qsizetype close = labelEnd.from(open + 1);
            if (close >= size)
                return {};
            if (text[close] == u']' && close + 1 < size && text[close + 1] == u'(') {
                const qsizetype finish = targetEnd.from(close + 2);
                if (finish < size && text[finish] == u')')
                    return {open, finish + 1};
            }
            at = close + 1;
        }
    };

    qsizetype position = 0;
    Candidate address = nextAddress(0);
    Candidate markdown = nextMarkdown(0);
    while (address.start >= 0 || markdown.start >= 0) {
        const bool takeAddress =
            address.start >= 0 && (markdown.start < 0 || address.start <= markdown.start);
        const Candidate taken = takeAddress ? address : markdown;
        ranges << CommitLinkMatch::Range{taken.start, taken.end - taken.start};
        position = taken.end;
        if (address.start >= 0 && address.start < position)
            address = nextAddress(position);
        if (markdown.start >= 0 && markdown.start < position)
            markdown = nextMarkdown(position);
    }
    return ranges;
}

namespace {

QString truncatedToCharacters(const QString& text, qsizetype characters)
{
    if (text.size() <= characters)
        return text; // every character holds at least one code unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < characters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace

struct CommitLinkEngine::Compiled {
    CommitLinkRule rule;
    std::shared_ptr<const icu::RegexPattern> regex;
    QStringList captureNames;
    QList<int32_t> captureGroups;
    QList<Placeholder> webPlaceholders; // last to first
    QList<Placeholder> appPlaceholders; // last to first

    std::optional<QUrl> destination(const QString& templ, const QList<Placeholder>& placeholders, bool app,
                                    const icu::RegexMatcher& match, const QString& text) const
    {
        if (templ.isEmpty())
            return std::nullopt;
        QString working = templ;
        UErrorCode status = U_ZERO_ERROR;
        for (const Placeholder& p : placeholders) {
            const int32_t start = match.start(p.group, status);
            const int32_t end = match.end(p.group, status);
            if (U_FAILURE(status) || start < 0)
                return std::nullopt;
            working.replace(p.start, p.end - p.start, percentEncoded(QStringView(text).mid(start, end - start)));
        }
        return safeURL(working, app);
    }
};

CommitLinkEngine::CommitLinkEngine() = default;

CommitLinkEngine::CommitLinkEngine(const QList<CommitLinkRule>& rules, const QString& repositoryPath)
{
    for (const CommitLinkRule& rule : rules) {
        if (!rule.enabled)
            continue;
        if (!rule.repositoryPath.isEmpty() && rule.repositoryPath != repositoryPath)
            continue;
        auto reject = [&](const QString& message) { errors_ << rule.name + QStringLiteral(": ") + message; };

        if (rule.pattern.size() > maxPatternLength) {
            reject(patternTooLongMessage);
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        auto compiled = std::make_shared<Compiled>();
        compiled->rule = rule;
        compiled->regex = compilePattern(rule.pattern, status, where);
        if (!compiled->regex) {
            reject(describeCompileError(status, where));
            continue;
        }

        // A named back-reference compiles only when the pattern really defines the group, which
        // tells a group opening apart from look-alike text after a backslash or inside a class.
        for (const Found& candidate : findAll(captureNamePattern(), rule.pattern, true)) {
            UParseError ignored{};
            const QString probe =
                QStringLiteral("(?:") + rule.pattern + QStringLiteral(")|\\k<") + candidate.group1 + QLatin1Char('>');
            if (!compilePattern(probe, status, ignored))
                continue;
            status = U_ZERO_ERROR;
            const int32_t group = compiled->regex->groupNumberFromName(aliasOf(candidate.group1), status);
            if (U_FAILURE(status))
                continue;
            compiled->captureNames << candidate.group1;
            compiled->captureGroups << group;
        }

        std::optional<QString> failure;
        auto prove = [&](const QString& templ, bool app, QList<Placeholder>& placeholders) {
            if (failure || templ.isEmpty())
                return;
            QList<Found> found = findAll(variablesPattern(), templ, true);
            std::reverse(found.begin(), found.end());
            QString working = templ;
            for (const Found& f : found) {
                const qsizetype index = compiled->captureNames.indexOf(f.group1);
                if (index < 0) {
                    failure = unknownCaptureMessage + f.group1;
                    return;
                }
                placeholders << Placeholder{f.start, f.end, compiled->captureGroups[index]};
                working.replace(f.start, f.end - f.start, QStringLiteral("example"));
            }
            if (working.contains(QStringLiteral("${")) || !safeURL(working, app)) {
                failure = urlMessage;
                return;
            }
            if (!found.isEmpty() && found.last().start < authorityEnd(templ))
                failure = captureInHostMessage;
        };
        prove(rule.webTemplate, false, compiled->webPlaceholders);
        prove(rule.appTemplate, true, compiled->appPlaceholders);
        if (failure) {
            reject(*failure);
            continue;
        }
        if (rule.webTemplate.isEmpty()) {
            reject(missingWebMessage);
            continue;
        }
        rules_ << compiled;
    }
}

QList<QStringList> CommitLinkEngine::captureNames() const
{
    QList<QStringList> out;
    for (const auto& compiled : rules_)
        out << compiled->captureNames;
    return out;
}

std::optional<QUrl> CommitLinkEngine::safeURL(const QString& text, bool app)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (app ? scheme != QLatin1String("linear")
            : scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

QString CommitLinkEngine::percentEncoded(QStringView capture)
{
    static const QString unreserved = QStringLiteral("-._~");
    QString out;
    out.reserve(capture.size());
    for (qsizetype i = 0; i < capture.size(); ++i) {
        const QChar c = capture[i];
        char32_t code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate()) {
            if (i + 1 >= capture.size() || !capture[i + 1].isLowSurrogate())
                return QString();
            code = QChar::surrogateToUcs4(c, capture[i + 1]);
            units = 2;
        } else if (c.isLowSurrogate()) {
            return QString();
        }
        const QChar::Category category = QChar::category(code);
        const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) ||
                          unreserved.contains(c);
        if (keep) {
            out += capture.mid(i, units);
        } else {
            const QByteArray bytes = capture.mid(i, units).toUtf8();
            static const char hex[] = "0123456789ABCDEF";
            for (const char byte : bytes) {
                out += QLatin1Char('%');
                out += QLatin1Char(hex[uchar(byte) >> 4]);
                out += QLatin1Char(hex[uchar(byte) & 0xF]);
            }
        }
        i += units - 1;
    }
    return out;
}

CommitLinkSearch CommitLinkEngine::search(const QString& text) const
{
    CommitLinkSearch out;
    if (rules_.isEmpty() || text.isEmpty())
        return out;
    const QString searched = truncatedToCharacters(text, maxCharacters);
    const icu::UnicodeString input = aliasOf(searched);

    QList<CommitLinkMatch::Range> occupied = protectedRanges(searched);

    Budget budget{timeBudget};
    for (const auto& compiled : rules_) {
        if (!budget.check() || out.matches.size() >= maxLinks)
            break;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->regex->matcher(input, status));
        if (U_FAILURE(status))
            continue;
        // The find callback runs as the search moves its start; the match callback runs while one
        // attempt backtracks, which is where a catastrophic pattern spends its time.
        matcher->setFindProgressCallback(onFindProgress, &budget, status);
        matcher->setMatchCallback(onMatchProgress, &budget, status);
        while (matcher->find(status) && U_SUCCESS(status)) {
            if (!budget.check() || out.matches.size() >= maxLinks)
                break;
            const int32_t start = matcher->start(status);
            const int32_t end = matcher->end(status);
            if (end <= start)
                continue;
            const CommitLinkMatch::Range range{start, end - start};
            if (std::any_of(occupied.cbegin(), occupied.cend(),
                            [&](const CommitLinkMatch::Range& r) { return r.intersects(range); }))
                continue;
            const std::optional<QUrl> web =
                compiled->destination(compiled->rule.webTemplate, compiled->webPlaceholders, false, *matcher, searched);
            if (!web)
                continue;
            CommitLinkMatch match;
            match.range = range;
            for (qsizetype i = 0; i < compiled->captureNames.size(); ++i) {
                const int32_t groupStart = matcher->start(compiled->captureGroups[i], status);
                if (groupStart < 0)
                    continue;
                const int32_t groupEnd = matcher->end(compiled->captureGroups[i], status);
                match.captures[compiled->captureNames[i]] = searched.mid(groupStart, groupEnd - groupStart);
            }
            match.reference = searched.mid(start, end - start);
            match.ruleName = compiled->rule.name;
            match.webURL = *web;
            match.appURL =
                compiled->destination(compiled->rule.appTemplate, compiled->appPlaceholders, true, *matcher, searched);
            match.preferApp = compiled->rule.preferApp;
            out.matches << match;
            occupied << range;
        }
    }
    out.complete = !budget.expired;
    std::stable_sort(out.matches.begin(), out.matches.end(),
                     [](const CommitLinkMatch& a, const CommitLinkMatch& b) {
                         return a.range.location < b.range.location;
                     });
    return out;
}

} // namespace kelvo
