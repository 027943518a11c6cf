/*
 * Feeds an embedded web page with a patch, its file list, the light or dark look and a loading
 * flag, and turns the page's messages into Qt signals. What is set before the page has loaded is
 * only stored; the first successful load sends it all, and later changes go out at once. Each kind
 * of push remembers what it last sent and skips a repeat. A patch travels in pieces, the callback
 * of one script sending the next, and the push number tells whether that chain is still the
 * current one.
 */
#include "app/diffpage/WebDiffView.h"

#include "app/diffpage/DiffPageGuard.h"
#include "app/diffpage/WebDiffMessage.h"
#include "app/diffpage/WebDiffPush.h"
#include "ZUVer/base/SystemLog.h"
#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace kelvo {

void WebDiffBridge::receive(const QJsonValue& message)
{
    const WebDiffMessage::Value value = WebDiffMessage::read(message, shownPaths_);
    if (const auto* m = std::get_if<WebDiffMessage::FileSelected>(&value)) {
        emit fileSelected(m->path);
    } else if (const auto* m = std::get_if<WebDiffMessage::SelectionChanged>(&value)) {
        emit selectionChanged(m->paths);
    } else if (const auto* m = std::get_if<WebDiffMessage::DiffLineClicked>(&value)) {
        emit diffLineClicked(m->lineNumber, m->side);
    } else if (const auto* m = std::get_if<WebDiffMessage::Log>(&value)) {
        SystemLog::write(QStringLiteral("webview"), m->line);
        writeStandardError((m->line + u'\n').toUtf8());
    }
}

namespace {

// The web channel's client script, from Qt's own resources, run before the page's script.
QWebEngineScript channelScript()
{
    // If the resource cannot be opened, the script's source stays empty and the page loads without
    // the client class.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    QWebEngineScript script;
    script.setName(QStringLiteral("kelvo-webchannel"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own script can see the client class only in its own world, the one the channel is
    // set on in the constructor.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

QUrl WebDiffView::pageUrl()
{
    return QUrl(QStringLiteral("qrc:/kelvo/diff-page/diff.html"));
}

DiffPageView* WebDiffView::make(QWidget* parent)
{
    return Perf::measure(QStringLiteral("diffPage.viewMake"), PerfCategory::webview,
                         [parent] { return new WebDiffView(parent); });
}

WebDiffView::WebDiffView(QWidget* parent)
    : QWebEngineView(parent)
{
    page_ = new DiffWebPage(DiffWebPage::sharedProfile(), pageUrl(), this);
    page_->setBackgroundColor(palette().color(QPalette::Base));
    bridge_ = new WebDiffBridge(this);
    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("kelvo"), bridge_);
    page_->setWebChannel(channel, QWebEngineScript::MainWorld);
    // This has to happen before load() below, because a script meant for document creation does
    // not run in a document that already exists.
    page_->scripts().insert(channelScript());
    setPage(page_);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);

    connect(bridge_, &WebDiffBridge::fileSelected, this, &WebDiffView::fileSelected);
    connect(bridge_, &WebDiffBridge::selectionChanged, this, &WebDiffView::selectionChanged);
    connect(bridge_, &WebDiffBridge::diffLineClicked, this, &WebDiffView::diffLineClicked);
    connect(page_, &QWebEnginePage::loadFinished, this, &WebDiffView::onLoadFinished);
    page_->load(pageUrl());
}

WebDiffView::~WebDiffView()
{
    // The page goes before the view's own members; it holds the channel that points at the bridge.
    setPage(nullptr);
    // The channel is the page's child and goes with it, while the bridge is the view's child and
    // outlives both. Deleting the page also takes it off the view's child list, so it is not
    // deleted a second time.
    delete page_;
}

void WebDiffView::setData(const std::optional<QString>& patchText,
                          const std::optional<QList<PierreFileEntry>>& fileEntries)
{
    latestPatch_ = patchText;
    latestFileEntries_ = fileEntries;
    if (pageReady_)
        pushLatest();
}

void WebDiffView::setLoading(bool loading)
{
    loading_ = loading;
    if (pageReady_)
        pushLoading();
}

void WebDiffView::pushLoading()
{
    // An empty optional equals neither true nor false, so the first call after the load sends the
    // flag even when it is false.
    if (pushedLoading_ == loading_)
        return;
    pushedLoading_ = loading_;
    page_->runJavaScript(WebDiffPush::loadingScript(loading_), QWebEngineScript::MainWorld);
}

void WebDiffView::onLoadFinished(bool ok)
{
    // After a failed load the data stay stored, and a later successful load can still send them.
    if (!ok || pageReady_)
        return;
    pageReady_ = true;
    // The theme goes first, so that the page knows its look before it gets rows to draw.
    pushTheme();
    pushLatest();
    pushLoading();
    // Listeners already find pushCount() at 1 and lastPushKey() set.
    emit pageReadyChanged();
}

void WebDiffView::pushLatest()
{
    const QString files = WebDiffPush::fileListJson(latestFileEntries_);
    const QString key = WebDiffPush::key(files, latestPatch_);
    // The first push goes out even without data, since an unset key differs from the key of an
    // empty list and patch. An absent patch and an empty one give the same key, so changing
    // between them sends nothing.
    if (lastPushKey_ == key)
        return;
    lastPushKey_ = key;
    QSet<QString> shown;
    if (latestFileEntries_) {
        for (const PierreFileEntry& entry : *latestFileEntries_)
            shown.insert(entry.path);
    }
    bridge_->setShownPaths(std::move(shown));
    ++pushCount_;
    // A newer push stops the older one's remaining pieces here; the page drops any already on
    // their way.
    pieces_ = WebDiffPush::pieces(latestPatch_.value_or(QString()));
    // There is at least one piece even for an empty patch, so sendPiece() can read index 0.
    piecesSent_ = 0;
    pushStart_ = Perf::nowNs();
    sendPiece(files);
}

// Each piece goes once the page has taken the one before: the page draws its first rows from the
// first piece in between, instead of waiting for the whole patch's transfer and parsing.
void WebDiffView::sendPiece(const QString& files)
{
    const int push = pushCount_;
    // With three pieces, piecesSent_ is 0, 1 and 2 on entry, and only 2 + 1 == 3 makes a piece the
    // last.
    const bool last = piecesSent_ + 1 == pieces_.size();
    const QString& piece = pieces_.at(piecesSent_);
    const QString script = piecesSent_ == 0 ? WebDiffPush::beginScript(push, files, piece, last)
                                            : WebDiffPush::pieceScript(push, piece, last);
    ++piecesSent_;
    QPointer<WebDiffView> self(this);
    page_->runJavaScript(script, QWebEngineScript::MainWorld, [self, push, last](const QVariant&) {
        // The view may be gone, or a newer push may have replaced pieces_ and piecesSent_. If push
        // 5 began while push 4's script ran, the callback of push 4 must not advance the pieces of
        // push 5.
        if (!self || push != self->pushCount_)
            return;
        if (!last) {
            self->sendPiece(QString());
            return;
        }
        Perf::record(WebDiffPush::spanLabel(self->latestPatch_), PerfCategory::webview, self->pushStart_);
        // Emptying the list is what makes isSendingPieces() false; a replaced push gets here
        // neither to do that nor to record a span.
        self->pieces_.clear();
    });
}

bool WebDiffView::isDarkPalette() const
{
    // Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark,
    // #f0f0f0 gives 240 and counts as light.
    return palette().color(QPalette::Window).lightness() < 128;
}

void WebDiffView::pushTheme()
{
    const bool dark = isDarkPalette();
    if (lastDark_ == dark)
        return;
    lastDark_ = dark;
    page_->setBackgroundColor(palette().color(QPalette::Base));
    page_->runJavaScript(WebDiffPush::themeScript(dark), QWebEngineScript::MainWorld);
}

void WebDiffView::changeEvent(QEvent* event)
{
    QWebEngineView::changeEvent(event);
    // A change before the page is ready needs no push, because onLoadFinished() reads the palette
    // as it is then.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && pageReady_)
        pushTheme();
}

} // namespace kelvo
