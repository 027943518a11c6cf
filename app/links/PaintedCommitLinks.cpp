/*
 * Supplies the commit links of texts that views paint themselves and splits a line of text into
 * plain and linked runs. A paint calls linksFor(), which answers from links_ or queues a search;
 * startPending() later hands the queue to a thread pool, stores what comes back and repaints the
 * waiting views. The pool thread works on its own copy of the batch and touches no member. Cache
 * keys contain the rules text, so a result that arrives after the rules changed cannot be taken
 * for a current one. layOut() works with whatever links it is given, and linkAt() maps a position
 * back to a run.
 */
#include "app/links/PaintedCommitLinks.h"

#include "app/links/CommitDescriptionText.h"
#include "app/shell/BoundaryElide.h"
#include "app/shell/FutureDelivery.h"

#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/links/CommitLinkResolver.h"
#include "ZUVer/persistence/Preferences.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kelvo {

PaintedCommitLinks::PaintedCommitLinks(QObject* parent) : QObject(parent) {}

void PaintedCommitLinks::setPreferences(Preferences* preferences)
{
    preferences_ = preferences;
    // Both caches depend on the store. Searches already under way may finish: their keys carry the
    // old rules text.
    configuration_.reset();
    links_.clear();
}

// Reads the rules text once and keeps it until the store reports a change of that key. The
// listener is attached here, on first use, because only here is it settled which store applies.
QString PaintedCommitLinks::configuration() const
{
    if (!configuration_) {
        Preferences& store = preferences_ ? *preferences_ : Preferences::shared();
        configuration_ = CommitLinkPreferences::storedText(store.value(CommitLinkPreferences::key));
        // Edited rules re-link every text: forget what was found under the old ones.
        if (watched_ != &store) {
            // Without this, edits of the former store would go on emptying the caches. A destroyed
            // store has already turned watched_ null.
            if (watched_)
                disconnect(watched_, nullptr, this, nullptr);
            watched_ = &store;
            connect(&store, &Preferences::valueChanged, this, [this](const QString& key) {
                if (key == CommitLinkPreferences::key) {
                    configuration_.reset();
                    links_.clear();
                }
            });
        }
    }
    return *configuration_;
}

QList<CommitLinkMatch> PaintedCommitLinks::linksFor(const QString& text, const QWidget* view) const
{
    const QString repository = CommitDescriptionText::commitLinkRepository(view);
    const QString config = configuration();
    // The separators keep the three parts apart, so that characters moving from one part to the
    // next give a different key.
    const QString key = config + QChar(0x1e) + repository + QChar(0x1e) + text;
    const auto found = links_.constFind(key);
    if (found != links_.constEnd())
        return *found;
    // Noted before the check for a running search, so that a second view asking for the same text
    // is repainted too.
    if (view && !waitingViews_.contains(view))
        waitingViews_ << QPointer<QWidget>(const_cast<QWidget*>(view));
    if (searching_.contains(key))
        return {};
    searching_.insert(key);
    // The texts one paint asks for go to the search threads together, once the paint is over:
    // one hand-over per paint, not one per row.
    pending_.append(Search{key, text, config, repository});
    // Only the first entry posts the call; later ones join the same batch. startPending() empties
    // the list, so the next entry after it posts again.
    if (pending_.size() == 1)
        QMetaObject::invokeMethod(const_cast<PaintedCommitLinks*>(this), &PaintedCommitLinks::startPending,
                                  Qt::QueuedConnection);
    return {};
}

void PaintedCommitLinks::startPending()
{
    const QList<Search> batch = std::exchange(pending_, {});
    if (batch.isEmpty())
        return;
    // One pool for all instances, never deleted, running at most two batches at a time.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    QPointer<PaintedCommitLinks> self(this);
    const QFuture<QList<QList<CommitLinkMatch>>> search = QtConcurrent::run(pool, [batch] {
        // Result i belongs to batch[i]; the delivery below relies on that order.
        QList<QList<CommitLinkMatch>> found;
        found.reserve(batch.size());
        for (const Search& search : batch)
            found.append(CommitLinkResolver::shared().matches(search.text, search.configuration, search.repository));
        return found;
    });
    // The view these links paint on is rebuilt with its column, often while a search still runs.
    whenFinished(this, search, [self, batch](const QFuture<QList<QList<CommitLinkMatch>>>& done) {
        if (!self || done.isCanceled())
            return;
        const QList<QList<CommitLinkMatch>> found = done.result();
        // A view shows a few hundred texts; far more means its rows were rebuilt many times.
        if (self->links_.size() > 4096)
            self->links_.clear();
        bool any = false;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            // Empty results are stored as well, so a text without links is not searched again at
            // each paint.
            self->links_.insert(batch[i].key, found.value(i));
            self->searching_.remove(batch[i].key);
            any = any || !found.value(i).isEmpty();
        }
        // The plain text already painted is right when nothing was found. The views stay listed
        // for a later batch.
        if (!any)
            return;
        for (const QPointer<QWidget>& view : std::exchange(self->waitingViews_, {})) {
            // An item view paints its rows on its viewport, so updating the view itself would not
            // redraw them.
            if (auto* items = qobject_cast<QAbstractItemView*>(view.data()))
                items->viewport()->update();
            else if (view)
                view->update();
        }
    });
}

bool PaintedCommitLinks::waitForLinks(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Events must be processed here: both the queued startPending() and the delivery of results
    // need the event loop.
    while (!searching_.isEmpty() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return searching_.isEmpty();
}

void PaintedCommitLinks::openWebLink(const CommitLinkMatch& link)
{
    const QString scheme = link.webURL.scheme();
    if (scheme == u"http" || scheme == u"https")
        QDesktopServices::openUrl(link.webURL);
}

QString PaintedCommitLinks::linkLine(const CommitLinkMatch& link)
{
    return link.reference + QStringLiteral(" \u2192 ") + link.webURL.toString(QUrl::FullyEncoded);
}

// For "Fix ZEP-12 now" with a link at 4 of length 6, the runs are "Fix ", "ZEP-12" and " now". If
// the text is cut to "Fix ZEP-…", they are "Fix ", "ZEP-" and "…", and the shortened piece still
// carries the whole link.
LinkedLine LinkedLine::layOut(const QString& text, const QList<CommitLinkMatch>& links, const QFont& font,
                              const QFont& linkFont, double width)
{
    LinkedLine line;
    const QFontMetricsF metrics(font);
    // A summary too long for its line is cut where a word ends, when one is near.
    const QString shown = metrics.horizontalAdvance(text) <= width
                              ? text
                              : elideAtBoundary(QFontMetrics(font), text, int(std::floor(std::max(0.0, width))));
    line.isCut = shown != text;
    // Without the ellipsis, positions in the visible part equal positions in the full text, which
    // the link ranges refer to.
    const QString visible = line.isCut && !shown.isEmpty() ? shown.chopped(1) : shown;
    double x = 0;
    const auto run = [&](const QString& part, const std::optional<CommitLinkMatch>& link) {
        if (part.isEmpty())
            return;
        const double w = QFontMetricsF(link ? linkFont : font).horizontalAdvance(part);
        line.runs.append(Run{part, x, w, link});
        x += w;
    };
    // If the cut text is not a beginning of the full one, ranges cannot be mapped onto it, and it
    // is drawn plain.
    if (links.isEmpty() || !text.startsWith(visible)) {
        run(shown, std::nullopt);
        return line;
    }
    qsizetype position = 0;
    for (const CommitLinkMatch& m : links) {
        // Links found for another text, or overlapping an earlier one, are not drawn.
        if (m.range.location < position || m.range.end() > text.size()
            || QStringView(text).mid(m.range.location, m.range.length) != m.reference)
            continue;
        const qsizetype start = m.range.location;
        const qsizetype end = std::min(m.range.end(), visible.size());
        // This link starts beyond the cut. Links come in ascending order, so the following ones do
        // too.
        if (start >= end)
            break;
        run(visible.mid(position, start - position), std::nullopt);
        run(visible.mid(start, end - start), m);
        position = end;
    }
    run(visible.mid(position), std::nullopt);
    if (line.isCut && !shown.isEmpty())
        run(shown.right(1), std::nullopt);
    return line;
}

std::optional<CommitLinkMatch> LinkedLine::linkAt(double x) const
{
    // The right edge is excluded, so a position where two runs meet belongs to the right-hand one.
    for (const Run& r : runs)
        if (r.link && x >= r.x && x < r.x + r.width)
            return r.link;
    return std::nullopt;
}

} // namespace kelvo
