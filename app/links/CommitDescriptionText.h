#pragma once

#include "ZUVer/base/NewestRequest.h"
#include "ZUVer/links/CommitLinkRule.h"

#include <QLabel>
#include <QList>
#include <QString>

#include <functional>

class QMenu;

namespace kelvo {

class Preferences;

// How links leave the application; tests replace it.
struct CommitLinkOpener {
    // Opens a URL with the desktop's handler; false when that failed.
    std::function<bool(const QUrl&)> open;
    // Whether the desktop has an application for the URL's scheme.
    std::function<bool(const QUrl&)> hasHandler;

    static CommitLinkOpener desktop();
};

// A commit description with its issue references shown as links, by the user's stored rules
// ("kelvo.commitLinks.v1") scoped to the repository that the window set with
// setCommitLinkRepository(). The text is shown unchanged: links are laid over escaped pieces of
// it, never parsed from it. Links are found off the GUI thread by the shared resolver.
class CommitDescriptionText : public QLabel {
    Q_OBJECT

public:
    explicit CommitDescriptionText(const QString& description, QWidget* parent = nullptr);

    // Sets the repository path for every description inside `window` (the counterpart of the
    // environment value that a repository window sets for its content).
    static void setCommitLinkRepository(QWidget* window, const QString& path);
    static QString commitLinkRepository(const QWidget* widget);

    QString description() const { return description_; }
    void setDescription(const QString& description);

    // The store to read the rules from (the process-wide one unless a test gives another).
    void setPreferences(Preferences* preferences);
    void setOpener(CommitLinkOpener opener) { opener_ = std::move(opener); }

    const QList<CommitLinkMatch>& matches() const { return matches_; }
    // The tooltip's lines joined with "\n": the description, then "reference → URL" per link.
    QString tooltipText() const;
    // The context menu: one submenu per link with its open and copy actions. Caller owns it.
    QMenu* createContextMenu(QWidget* parent) const;

    // Whether matches() answers the current description: a search has run and none is pending.
    bool hasCurrentMatches() const { return !running_ && requests_.hasStarted(); }

signals:
    void matchesChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Request {
        QString text;
        QString configuration;
        QString repository;
        bool operator==(const Request&) const = default;
    };

    void restart();
    void render();
    void openMatch(const CommitLinkMatch& match) const;
    void openApp(const QUrl& url, const QUrl& fallback) const;
    void openWeb(const QUrl& url) const;
    void onLinkActivated(const QString& href);
    QString configuration() const;

    QString description_;
    Preferences* preferences_ = nullptr;
    CommitLinkOpener opener_;
    QList<CommitLinkMatch> matches_;
    Request current_;
    bool running_ = false;
    NewestRequest requests_;
};

} // namespace kelvo
