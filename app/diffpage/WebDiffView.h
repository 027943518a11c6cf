#pragma once

#include "app/diff/DiffPageView.h"
#include "app/diff/PierreFileEntries.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWebEngineView>

#include <optional>

namespace kelvo {

class DiffWebPage;

// The object the diff page talks to, published on the page's web channel as "kelvo". Every
// message is read strictly (WebDiffMessage); a malformed one does nothing.
class WebDiffBridge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void setShownPaths(QSet<QString> paths) { shownPaths_ = std::move(paths); }

    Q_INVOKABLE void receive(const QJsonValue& message);

signals:
    void fileSelected(const QString& path);
    void selectionChanged(const QStringList& paths);
    void diffLineClicked(int lineNumber, const QString& side);

private:
    QSet<QString> shownPaths_;
};

// A combined diff in an embedded web page: a file tree beside the side-by-side diffs of one patch.
// The view only presents: it never reads or changes the repository. It loads its page once, from
// the application's resources, and sends the latest patch and file list whenever they change and
// the page is ready; the page's light or dark look follows the widget's palette.
class WebDiffView : public QWebEngineView, public DiffPageView {
    Q_OBJECT

public:
    explicit WebDiffView(QWidget* parent = nullptr);
    ~WebDiffView() override;

    static QUrl pageUrl();
    // The maker of pages that Kelvo finds in this library (and programs that link it in name).
    static DiffPageView* make(QWidget* parent);

    QWidget* widget() override { return this; }

    // The data to show; absent counts as empty. Sent at once when the page is ready and the data
    // differ from what it shows, otherwise kept for the moment it is.
    void setData(const std::optional<QString>& patchText,
                 const std::optional<QList<PierreFileEntry>>& fileEntries) override;

    void setLoading(bool loading) override;
    bool isLoading() const { return loading_; }

    bool isPageReady() const { return pageReady_; }
    // How many times data went to the page.
    int pushCount() const { return pushCount_; }
    const std::optional<QString>& lastPushKey() const { return lastPushKey_; }
    // Whether pieces of the latest push are still to go to the page.
    bool isSendingPieces() const { return !pieces_.isEmpty(); }
    DiffWebPage* diffPage() const { return page_; }
    WebDiffBridge* bridge() const { return bridge_; }

signals:
    void fileSelected(const QString& path);
    void selectionChanged(const QStringList& paths);
    void diffLineClicked(int lineNumber, const QString& side);
    // The page finished loading and has the latest data.
    void pageReadyChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void onLoadFinished(bool ok);
    void pushLatest();
    void sendPiece(const QString& files);
    void pushTheme();
    void pushLoading();
    bool isDarkPalette() const;

    DiffWebPage* page_ = nullptr;
    WebDiffBridge* bridge_ = nullptr;
    bool pageReady_ = false;
    int pushCount_ = 0;
    std::optional<QString> lastPushKey_;
    // The pieces of the latest push, while some are still to go to the page.
    QStringList pieces_;
    qsizetype piecesSent_ = 0;
    quint64 pushStart_ = 0;
    std::optional<bool> lastDark_;
    bool loading_ = false;
    std::optional<bool> pushedLoading_;
    std::optional<QString> latestPatch_;
    std::optional<QList<PierreFileEntry>> latestFileEntries_;
};

} // namespace kelvo
