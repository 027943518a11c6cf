#pragma once

#include "ZUVer/links/CommitLinkRule.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QWidget;

namespace kelvo {

class Preferences;

// The links of texts that a view paints itself (commit cards, the hidden column's rows), by the
// user's commit-link rules ("kelvo.commitLinks.v1") and the repository set around the view
// (CommitDescriptionText::setCommitLinkRepository). Searches run off the GUI thread: a text asked
// for before its links are known paints plain, and the views that asked are repainted once the
// links are found. One per delegate, on the GUI thread.
class PaintedCommitLinks : public QObject {
    Q_OBJECT

public:
    explicit PaintedCommitLinks(QObject* parent = nullptr);

    // The links of `text` as far as they are known now; starts a search for an unknown one.
    QList<CommitLinkMatch> linksFor(const QString& text, const QWidget* view) const;

    // The store holding the rules (the process-wide one unless a test gives another).
    void setPreferences(Preferences* preferences);
    // Waits (processing events) until no search runs. For tests.
    bool waitForLinks(int timeoutMs = 5000);

    // Opens a link's browser address. Links come from repository text: only http and https leave
    // the application from here.
    static void openWebLink(const CommitLinkMatch& link);
    // "reference → URL", the line a link's tooltip shows.
    static QString linkLine(const CommitLinkMatch& link);

private:
    struct Search {
        QString key;
        QString text;
        QString configuration;
        QString repository;
    };

    QString configuration() const;
    void startPending();

    QPointer<Preferences> preferences_;
    // The store whose edits this listens to.
    mutable QPointer<Preferences> watched_;
    mutable std::optional<QString> configuration_;
    mutable QHash<QString, QList<CommitLinkMatch>> links_;
    mutable QSet<QString> searching_;
    mutable QList<Search> pending_;
    mutable QList<QPointer<QWidget>> waitingViews_;
};

// One line of text with its links, laid out `width` wide and cut at its end with an ellipsis when
// it does not fit. Runs alternate between plain text and links, left to right; the ellipsis, when
// the text was cut, is the last run. Only links that still cover their reference in `text` are
// drawn as links.
struct LinkedLine {
    struct Run {
        QString text;
        double x = 0;
        double width = 0;
        std::optional<CommitLinkMatch> link;
    };
    QList<Run> runs;
    bool isCut = false;

    static LinkedLine layOut(const QString& text, const QList<CommitLinkMatch>& links, const QFont& font,
                             const QFont& linkFont, double width);
    // The link drawn at `x` (relative to the line's start), if any.
    std::optional<CommitLinkMatch> linkAt(double x) const;
};

} // namespace kelvo
