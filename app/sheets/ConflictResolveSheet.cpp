/*
 * Lists conflicted files, one row each with a button for the merge tool, and reports clicks
 * through callbacks rather than running anything itself. The caller pushes changes in: a new file
 * list rebuilds the rows, while the subject, running tool, tool error and loading state only
 * change labels and their visibility. Either the list or the empty label is meant to be seen, not
 * both. The height is fitted again after the rows, the running tool or the error change, since the
 * content grows and shrinks while the sheet is open.
 */
#include "app/sheets/ConflictResolveSheet.h"
#include "app/shell/ReadableChrome.h"
#include "app/shell/PlainText.h"

#include "app/board/ColumnStyle.h"
#include "app/sheets/SheetLayout.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvo {

namespace {

constexpr int listMinHeight = 120;
constexpr int listMaxHeight = 300;

} // namespace

ConflictResolveSheet::ConflictResolveSheet(const QStringList& conflictedFiles,
                                           std::function<void(const QString&)> onResolve, QWidget* parent)
    : QDialog(parent), onResolve_(std::move(onResolve))
{
    QVBoxLayout* column = sheet::makeSheet(this, tr("Resolve Conflicts"), 520, 12);
    column->addWidget(sheet::headline(tr("Resolve conflicts"), this));
    subject_ = sheet::caption(QString(), this);
    subject_->setObjectName(QStringLiteral("subject"));
    subject_->setTextFormat(Qt::PlainText);
    subject_->hide();
    column->addWidget(subject_);
    QLabel* help = sheet::caption(explanation(), this);
    help->setTextFormat(Qt::MarkdownText);
    column->addWidget(help);

    empty_ = new QLabel(tr("No conflicted files."), this);
    empty_->setObjectName(QStringLiteral("emptyState"));
    sheet::makeSecondary(empty_);
    empty_->setContentsMargins(8, 8, 8, 8);
    column->addWidget(empty_);

    frame_ = new OutlinedFrame(this);
    frame_->setObjectName(QStringLiteral("fileList"));
    auto* frameLayout = new QVBoxLayout(frame_);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    scroll_ = new QScrollArea(frame_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rows_ = new QWidget(scroll_);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(8, 6, 8, 6);
    rowsLayout_->setSpacing(4);
    rowsLayout_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(rows_);
    scroll_->viewport()->setAutoFillBackground(false);
    frameLayout->addWidget(scroll_);
    column->addWidget(frame_);

    runningRow_ = new QWidget(this);
    auto* runningLayout = new QHBoxLayout(runningRow_);
    runningLayout->setContentsMargins(0, 0, 0, 0);
    runningLabel_ = plainLabel({}, runningRow_);
    runningLabel_->setWordWrap(true);
    runningLabel_->setObjectName(QStringLiteral("runningTool"));
    stop_ = new QPushButton(tr("Stop Merge Tool"), runningRow_);
    stop_->setAutoDefault(false);
    stop_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    runningLayout->addWidget(runningLabel_, 1);
    runningLayout->addWidget(stop_);
    runningRow_->hide();
    column->addWidget(runningRow_);
    // The stop handler may be set after construction, so it is looked up at the click; without one
    // the button does nothing.
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (onStop_)
            onStop_();
    });

    toolError_ = plainLabel({}, this);
    toolError_->setObjectName(QStringLiteral("toolError"));
    toolError_->setWordWrap(true);
    toolError_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    toolError_->hide();
    column->addWidget(toolError_);

    done_ = new QPushButton(tr("Done"), this);
    done_->setDefault(true);
    column->addLayout(sheet::buttonRow({done_}));
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    // setConflictedFiles() skips a list equal to the one held, so the first list goes in directly:
    // even an empty one must reach rebuildRows() to choose between the empty label and the frame.
    files_ = conflictedFiles;
    rebuildRows();
}

QString ConflictResolveSheet::explanation()
{
    return tr("Launches jj's configured merge tool (`ui.merge-editor`). Fix conflicts, save, and close the tool "
              "\u2014 Kelvo refreshes automatically.\n\n"
              "Kelvo runs the tool without a terminal: it supports tools that open a window of their own "
              "(Meld, KDiff3, `code --wait` and the like). A terminal tool (vimdiff, jj's built-in editor) "
              "cannot show here; use `jj resolve` in a terminal for it. Stop Merge Tool ends a tool that "
              "does not come back, and whatever it started.");
}

// No path hides the row. The same path again returns early, which spares the sheet a new fit of
// its height.
void ConflictResolveSheet::setRunningTool(const std::optional<QString>& path)
{
    if (path == running_)
        return;
    running_ = path;
    runningRow_->setVisible(running_.has_value());
    if (running_)
        runningLabel_->setText(tr("Waiting for the merge tool on %1\u2026").arg(*running_));
    sheet::fitHeight(this);
}

// There is one error label for all files, so a call without a message hides whatever was shown,
// even for another path.
void ConflictResolveSheet::setToolError(const QString& path, const std::optional<QString>& message)
{
    toolError_->setVisible(message.has_value());
    if (message)
        toolError_->setText(tr("The merge tool could not run on %1: %2").arg(path, *message));
    sheet::fitHeight(this);
}

// An unchanged list keeps its rows, so a refresh does not replace buttons in use.
void ConflictResolveSheet::setConflictedFiles(const QStringList& conflictedFiles)
{
    if (conflictedFiles == files_)
        return;
    files_ = conflictedFiles;
    rebuildRows();
}

void ConflictResolveSheet::setSubject(const QString& subject)
{
    subject_->setText(subject);
    subject_->setVisible(!subject.isEmpty());
}

QString ConflictResolveSheet::subject() const
{
    return subject_->text();
}

// Changes only the empty label's wording, which is seen while no files are listed; rows already
// there stay.
void ConflictResolveSheet::setLoading(bool loading)
{
    empty_->setText(loading ? tr("Reading conflicted files\u2026") : tr("No conflicted files."));
}

// Finds the button by the path property that rebuildRows() stores on it. Rows taken out there lose
// their parent at once, so a button waiting for deletion is not found. An unlisted path gives
// null.
QPushButton* ConflictResolveSheet::resolveButton(const QString& path) const
{
    for (QPushButton* button : rows_->findChildren<QPushButton*>())
        if (button->property("path").toString() == path)
            return button;
    return nullptr;
}

QWidget* ConflictResolveSheet::listFrame() const
{
    return frame_;
}

// The error colour and the warning glyph are computed from the palette, so they must be made again
// when it changes, as on a switch to a dark theme.
void ConflictResolveSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ConflictResolveSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sheet::fitHeight(this);
}

void ConflictResolveSheet::rebuildRows()
{
    // A row may be going away from inside its own button's click: it is let go, not deleted here.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own the row widget, so each is
        // released on its own.
        delete item;
    }
    const QFont caption = ColumnStyle::caption(font());
    QFont mono = readableChrome::fixedFont();
    // A font sized in pixels reports a point size of -1, which must not be passed on.
    if (caption.pointSizeF() > 0)
        mono.setPointSizeF(caption.pointSizeF());
    for (const QString& path : files_) {
        auto* row = new QWidget(rows_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("conflictIcon"));
        auto* label = new MiddleElidedLabel(path, row);
        label->setFont(mono);
        auto* button = new QPushButton(tr("Open merge tool"), row);
        button->setFont(caption);
        button->setAutoDefault(false);
        button->setProperty("path", path);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The path is captured by value, since files_ may be replaced while the click is still
        // being handled.
        connect(button, &QPushButton::clicked, this, [this, path] {
            if (onResolve_)
                onResolve_(path);
        });
        icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(icon);
        layout->addWidget(label, 1);
        layout->addWidget(button);
        rowsLayout_->addWidget(row);
    }
    const bool empty = files_.isEmpty();
    empty_->setVisible(empty);
    frame_->setVisible(!empty);
    if (!empty) {
        rows_->adjustSize();
        // The 2 extra pixels are the frame layout's margins, 1 above and 1 below. A wanted height
        // of 62 becomes 120, 210 stays, and 500 becomes 300 with the rest reached by scrolling.
        const int wanted = rows_->sizeHint().height() + 2;
        frame_->setFixedHeight(qBound(listMinHeight, wanted, listMaxHeight));
    }
    // New rows have icons without a pixmap until this call.
    restyle();
    // The sheet's height follows its content.
    sheet::fitHeight(this);
}

void ConflictResolveSheet::restyle()
{
    const QColor red = sheet::red(palette());
    QPalette errorPalette = toolError_->palette();
    errorPalette.setColor(QPalette::WindowText, red);
    toolError_->setPalette(errorPalette);
    // The glyph is a little smaller than a caption line but at least 8: a line height of 15 gives
    // 13, one of 9 gives 8.
    const int size = qMax(8, QFontMetrics(ColumnStyle::caption(font())).height() - 2);
    const QPixmap glyph = sheet::warningGlyph(red, size, devicePixelRatioF());
    for (QLabel* icon : rows_->findChildren<QLabel*>(QStringLiteral("conflictIcon")))
        icon->setPixmap(glyph);
}

} // namespace kelvo
