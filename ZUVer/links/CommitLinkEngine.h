#pragma once

#include "ZUVer/links/CommitLinkRule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvo {

// The links of one text, and whether the search ran to its end. A search that the time budget
// cut short may miss links that a later search finds, so callers must not keep it as final.
struct CommitLinkSearch {
    QList<CommitLinkMatch> matches;
    bool complete = true;
    bool operator==(const CommitLinkSearch&) const = default;
};

// The compiled form of a rule list for one repository. Building never fails: a rule that cannot
// be used leaves one message in errors() and is left out. The engine is an immutable value; its
// compiled patterns are shared between copies and between threads, and every search makes its own
// matchers, so one engine may search on several threads at once.
class CommitLinkEngine {
public:
    static constexpr qsizetype maxPatternLength = 2048;
    static constexpr qsizetype maxCharacters = 16384;
    static constexpr qsizetype maxLinks = 100;
    // Processor time that one search may spend on its thread.
    static constexpr std::chrono::milliseconds timeBudget{25};

    CommitLinkEngine();
    CommitLinkEngine(const QList<CommitLinkRule>& rules, const QString& repositoryPath);

    // One message per rejected rule, in list order: the rule's name, ": " and the reason.
    const QStringList& errors() const { return errors_; }

    // The confirmed named captures of each accepted rule, in the order of the accepted rules.
    QList<QStringList> captureNames() const;

    // The links of a text, sorted by position; at most 100, within the first 16,384 characters.
    QList<CommitLinkMatch> matches(const QString& text) const { return search(text).matches; }
    CommitLinkSearch search(const QString& text) const;

    // The web addresses ("scheme://...") and Markdown links ("[label](target)") of a text, left to
    // right: no rule links text inside them. Linear in the text's length.
    static QList<CommitLinkMatch::Range> protectedRanges(const QString& text);

    // A link that may be opened: an absolute http or https URL (a "linear" URI when `app`), with a
    // host and without user name or password.
    static std::optional<QUrl> safeURL(const QString& text, bool app);

    // Capture text made safe for a URL: letters, marks and digits of any script and "-._~" stay,
    // everything else becomes "%XX" per UTF-8 byte. Text that is not valid UTF-16 gives "".
    static QString percentEncoded(QStringView capture);

    // The messages a rule can be rejected with.
    static inline const QString patternTooLongMessage = QStringLiteral("Pattern exceeds 2,048 characters");
    static inline const QString unknownCaptureMessage = QStringLiteral("Unknown capture: ");
    static inline const QString urlMessage =
        QStringLiteral("Use an https/http web URL or a linear:// app URI with named ${capture} variables");
    static inline const QString missingWebMessage = QStringLiteral("A browser destination is required");
    static inline const QString captureInHostMessage =
        QStringLiteral("A ${capture} variable may not stand in the scheme or host of a link");

private:
    struct Compiled;
    QList<std::shared_ptr<const Compiled>> rules_;
    QStringList errors_;
};

} // namespace kelvo
