#pragma once

#include "app/diff/DiffColumnModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace kelvo {

class DiffColumnSource;
class DiffPageReserve;
class DiffPageView;

// The diff column of a repository window: a summary of the selection above the combined diff of
// the selection. It decides what to load from the selection and asks its source to load it; it
// never reads or changes the repository itself. A failed read shows as plain text, never as a
// patch handed to the page.
class DiffColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 600;
    static constexpr int minimumWidth = 320;
    static constexpr int maximumWidth = 2200;
    static inline const QString widthPreferenceKey = QStringLiteral("kelvo.diffColumnWidth");

    // With a reserve, the column shows the reserve's prepared web view and gives it back when it
    // goes; without one it makes its own.
    explicit DiffColumn(DiffColumnSource* source, DiffPageReserve* reserve = nullptr, QWidget* parent = nullptr);
    ~DiffColumn() override;

    QSize sizeHint() const override;

    QString selectionKey() const { return key_; }
    // The header's lines as shown, top to bottom.
    QStringList headerTexts() const;
    // Nothing when the web engine's module could not be loaded: the column then says why.
    DiffPageView* webView() const { return webView_; }
    // The error of a failed read, when one is shown.
    QString shownError() const;
    bool isShowingError() const;
    bool isLoadingShown() const;
    // The column waits for its diff page, the first of the window, and says that the diff is coming.
    bool isPreparingPage() const { return awaitingPage_; }
    static QString preparingText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onSelectionChanged();
    void onDiffChanged();
    void rebuildHeader(const DiffColumnHeader::Value& header);
    void placeLoadingIndicator();
    void adoptPreparedPage();
    void colourPreparingNote();
    QLabel* addHeaderLabel(const QString& text, double scale, double alpha, bool monospace, bool italic);

    QPointer<DiffColumnSource> source_;
    QPointer<DiffPageReserve> reserve_;
    QString key_;
    bool keyKnown_ = false;
    std::optional<DiffColumnHeader::Value> shownHeader_;
    QWidget* header_ = nullptr;
    QVBoxLayout* headerLayout_ = nullptr;
    QStackedWidget* content_ = nullptr;
    DiffPageView* webView_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* preparing_ = nullptr;
    // The window had no page ready when the column opened: it comes from the reserve later.
    bool awaitingPage_ = false;
    QProgressBar* loading_ = nullptr;
};

} // namespace kelvo
