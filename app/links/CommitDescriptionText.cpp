/*
 * Shows a commit description in a label, has its references searched for on a pool thread, and
 * draws those found as links. Whatever can change the result, such as the text, the stored rules,
 * the repository path or a new parent, leads to restart(), which starts a search only for a
 * request that differs from the current one. The newest search alone may store its matches, and
 * render() rebuilds the label from them. Clicks and menu actions look up or copy a match, then
 * open its address through the replaceable opener.
 */
#include "app/links/CommitDescriptionText.h"

#include "app/shell/FutureDelivery.h"

#include "ZUVer/base/ReadPool.h"
#include "ZUVer/links/CommitLinkEngine.h"
#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/links/CommitLinkResolver.h"
#include "ZUVer/persistence/Preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QMenu>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

namespace {

const char repositoryProperty[] = "kelvo.commitLinkRepository";

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// Whether some installed desktop entry declares itself the handler of the scheme.
bool desktopHasHandler(const QUrl& url)
{
    // For a "mailto:" address this is "x-scheme-handler/mailto". The desktop entries are read
    // again on each call, so a newly installed application counts without a restart.
    const QString mime = QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QString& entry : QDir(dir).entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            QFile file(dir + QLatin1Char('/') + entry);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                // Trimming removes the line end, which would otherwise stick to the last type when
                // no semicolon follows it.
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                // The 9 characters of "MimeType=" are cut off and the rest is compared entry by
                // entry, so a handler for "https" does not pass as one for "http".
                if (line.startsWith(QLatin1String("MimeType=")) &&
                    line.mid(9).split(QLatin1Char(';')).contains(mime))
                    return true;
            }
        }
    }
    return false;
}

QString linkMenuText(const QString& text)
{
    QString out = text;
    // A menu takes a single "&" as the mark of a shortcut letter; "R&D-7" has to be passed as
    // "R&&D-7" to read as written.
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CommitLinkOpener CommitLinkOpener::desktop()
{
    return {[](const QUrl& url) { return QDesktopServices::openUrl(url); }, desktopHasHandler};
}

CommitDescriptionText::CommitDescriptionText(const QString& description, QWidget* parent)
    : QLabel(parent), description_(description), opener_(CommitLinkOpener::desktop())
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this on, QLabel would open the address itself instead of emitting linkActivated, going
    // past the checks in openWeb() and openApp().
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QLabel::linkActivated, this, &CommitDescriptionText::onLinkActivated);
    // This draws plain text only. The show event normally starts the first search, when the label
    // has its place in a window and the repository can be found.
    render();
}

void CommitDescriptionText::setCommitLinkRepository(QWidget* window, const QString& path)
{
    window->setProperty(repositoryProperty, path);
    // Descriptions added to the window later need no call, since they look the path up through
    // their parents when they search.
    for (CommitDescriptionText* text : window->findChildren<CommitDescriptionText*>())
        text->restart();
}

QString CommitDescriptionText::commitLinkRepository(const QWidget* widget)
{
    // The nearest widget that has the property wins, starting with the widget itself. An empty
    // path that was set is still a valid value and ends the walk, so it hides a path set further
    // up.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(repositoryProperty);
        if (value.isValid())
            return value.toString();
    }
    return QString();
}

void CommitDescriptionText::setDescription(const QString& description)
{
    if (description_ == description)
        return;
    description_ = description;
    // matches_ still belongs to the old text here; render() leaves out those that no longer fit,
    // so the new text can show before its search ends.
    render();
    restart();
}

void CommitDescriptionText::setPreferences(Preferences* preferences)
{
    if (preferences_)
        disconnect(preferences_, nullptr, this, nullptr);
    // The store is not owned: it must outlive its use here or be replaced by another call first.
    preferences_ = preferences;
    connect(preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == CommitLinkPreferences::key)
            restart();
    });
    restart();
}

QString CommitDescriptionText::configuration() const
{
    Preferences& store = preferences_ ? *preferences_ : Preferences::shared();
    return CommitLinkPreferences::storedText(store.value(CommitLinkPreferences::key));
}

bool CommitDescriptionText::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Show:
        // The first show adopts the shared store, and setPreferences() restarts the search itself.
        // Later shows call restart() directly, to pick up a path or rules that changed while the
        // label was hidden.
        if (!preferences_)
            setPreferences(&Preferences::shared());
        else
            restart();
        break;
    case QEvent::ParentChange:
        // A new parent can bring another repository path; a hidden label waits for its show event
        // instead.
        if (isVisible())
            restart();
        break;
    case QEvent::PaletteChange:
        // The link colour is written into the HTML, so a new palette needs the text built again.
        render();
        break;
    default:
        break;
    }
    return QLabel::event(e);
}

void CommitDescriptionText::restart()
{
    const Request request{description_, configuration(), commitLinkRepository(this)};
    // Equality alone is not enough to skip: a new label's empty request equals the default
    // current_, yet it must be searched once for hasCurrentMatches() to become true.
    if (request == current_ && (running_ || requests_.hasStarted()))
        return;
    current_ = request;
    running_ = true;
    const NewestRequest::Number run = requests_.start();
    // The worker gets its own copy of the request and never touches the label, which may be gone
    // before the search ends.
    const QFuture<QList<CommitLinkMatch>> search = QtConcurrent::run(&ReadPool::pool(), [request] {
        return CommitLinkResolver::shared().matches(request.text, request.configuration, request.repository);
    });
    // A label goes whenever its sheet or column is rebuilt, often while its search still runs.
    whenFinished(this, search, [this, run](const QFuture<QList<CommitLinkMatch>>& done) {
        // An outdated result must leave running_ alone as well, because the newer search is still
        // pending.
        if (!requests_.isNewest(run))
            return; // a newer request replaced this one
        running_ = false;
        if (done.isCanceled())
            return; // the search failed: the text stays without links
        matches_ = done.result();
        render();
        emit matchesChanged();
    });
}

void CommitDescriptionText::render()
{
    // The tooltip is rich text, so the lines are escaped, and "pre" keeps their line breaks.
    setToolTip(QStringLiteral("<div style=\"white-space:pre\">") + tooltipText().toHtmlEscaped() +
               QStringLiteral("</div>"));

    // Only links that still cover their reference in the current text are drawn.
    QList<const CommitLinkMatch*> drawn;
    qsizetype last = 0;
    for (const CommitLinkMatch& m : matches_) {
        // A match is left out if it starts before the end of the last one drawn or reaches past
        // the text. In "Fix ABC-12 now", a match at 4 with length 6 ends at 10 of 14 characters
        // and is kept; the loop below then writes "Fix ", the link and " now".
        if (m.range.location < last || m.range.end() > description_.size())
            continue;
        if (QStringView(description_).mid(m.range.location, m.range.length) != m.reference)
            continue;
        drawn << &m;
        last = m.range.end();
    }
    if (drawn.isEmpty()) {
        // The format is forced so that a description containing "<b>" shows those characters
        // instead of bold text.
        setTextFormat(Qt::PlainText);
        setText(description_);
        return;
    }
    const QString accent = palette().color(QPalette::Link).name();
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    qsizetype at = 0;
    for (const CommitLinkMatch* m : drawn) {
        html += description_.mid(at, m->range.location - at).toHtmlEscaped();
        // The three values go in with a single arg() call, because chained calls could take a
        // "%20" in the address for a place marker.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                    .arg(m->webURL.toString(QUrl::FullyEncoded).toHtmlEscaped(), accent, m->reference.toHtmlEscaped());
        at = m->range.end();
    }
    html += description_.mid(at).toHtmlEscaped();
    html += QStringLiteral("</span>");
    setTextFormat(Qt::RichText);
    setText(html);
}

QString CommitDescriptionText::tooltipText() const
{
    QStringList lines{description_};
    // All matches are listed, also those that render() leaves out.
    for (const CommitLinkMatch& m : matches_)
        lines << m.reference + QStringLiteral(" \u2192 ") + m.webURL.toString(QUrl::FullyEncoded);
    return lines.join(QLatin1Char('\n'));
}

QMenu* CommitDescriptionText::createContextMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    for (const CommitLinkMatch& m : matches_) {
        QMenu* sub = menu->addMenu(linkMenuText(m.reference));
        // The position tells apart two submenus for the same reference.
        sub->setObjectName(QStringLiteral("link@%1").arg(m.range.location));
        // The actions keep a copy, since a search that ends while the menu is open replaces
        // matches_.
        const CommitLinkMatch match = m;
        sub->addAction(QStringLiteral("Open in Browser"), this, [this, match] { openWeb(match.webURL); });
        if (match.appURL) {
            sub->addAction(QStringLiteral("Open in Linear"), this,
                           [this, match] { openApp(*match.appURL, match.webURL); });
        }
        sub->addAction(QStringLiteral("Copy Link"), this, [match] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(match.webURL.toString(QUrl::FullyEncoded));
        });
        sub->addAction(QStringLiteral("Copy Reference"), this, [match] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(match.reference);
        });
    }
    return menu;
}

void CommitDescriptionText::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Without matches there is no menu at all. An unopened menu is never closed, so it has to be
    // deleted here rather than by the attribute.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void CommitDescriptionText::onLinkActivated(const QString& href)
{
    for (const CommitLinkMatch& m : matches_) {
        // The address is compared in the same encoded form that render() wrote. If two matches
        // share an address, the first one decides how it opens.
        if (m.webURL.toString(QUrl::FullyEncoded) == href) {
            openMatch(m);
            return;
        }
    }
    // Not the link of a current match: nothing opens.
}

void CommitDescriptionText::openMatch(const CommitLinkMatch& match) const
{
    if (match.preferApp && match.appURL)
        openApp(*match.appURL, match.webURL);
    else
        openWeb(match.webURL);
}

void CommitDescriptionText::openWeb(const QUrl& url) const
{
    // Only browser links leave the application from here, whatever a rule produced.
    if (isWebScheme(url) && CommitLinkEngine::safeURL(url.toString(QUrl::FullyEncoded), false))
        opener_.open(url);
}

void CommitDescriptionText::openApp(const QUrl& url, const QUrl& fallback) const
{
    // The tests run in this order and stop at the first that fails, so nothing is opened without a
    // handler. Each failure, including that of open() itself, leads to the web address, which must
    // still pass openWeb()'s own test.
    if (CommitLinkEngine::safeURL(url.toString(QUrl::FullyEncoded), true) && opener_.hasHandler(url) &&
        opener_.open(url))
        return;
    openWeb(fallback);
}

} // namespace kelvo
