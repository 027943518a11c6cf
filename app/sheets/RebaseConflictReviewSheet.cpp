/*
 * Pages through a list of change IDs, drawing what is visible from a few fields that belong to the
 * change at index_. load() clears those fields, draws the loading page and asks the view model;
 * the answer fills them through showReview() or sets error_, and render() draws again. render()
 * lets contentKind() name the page of the stack to show, so a new kind of page needs a branch in
 * both. The file entries are built by fillFiles() when a load starts or succeeds, while the diff
 * view is made and fed by diffView() when its page is chosen.
 */
#include "app/sheets/RebaseConflictReviewSheet.h"
#include "app/shell/ReadableChrome.h"

#include "app/diff/DiffPageView.h"
#include "app/diff/DiffPages.h"
#include "app/diff/PierreFileEntries.h"
#include "app/links/CommitDescriptionText.h"
#include "app/sheets/SheetParts.h"
#include "app/viewmodel/RepoViewModel.h"

#include "feature/commands/CommandRequests.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kelvo {

using namespace sheetParts;

namespace {

// The content area's rounded background in the window's base colour.
class RoundedArea : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

protected:
    // The fill is painted before the base class draws, and it shows only where the page on top
    // leaves its own background unpainted.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        QStackedWidget::paintEvent(event);
    }
};

// Counts characters, not bytes on disk. KB are rounded up to whole numbers, so 262145 characters
// give (262145 + 1023) / 1024 = "257 KB"; from 1048576 on the figure is in MB with one decimal, so
// 1572864 gives "1.5 MB".
QString formattedSize(qsizetype characters)
{
    if (characters >= 1024 * 1024)
        return QString::number(double(characters) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return QString::number((characters + 1023) / 1024) + QStringLiteral(" KB");
}

} // namespace

// Builds the widgets once; paging later changes only their contents. The view model is kept as a
// plain pointer and used again on each page turn, so it has to outlive the sheet's use.
RebaseConflictReviewSheet::RebaseConflictReviewSheet(RepoViewModel* viewModel, QStringList changeIDs, QWidget* parent)
    : QDialog(parent)
    , viewModel_(viewModel)
    , changeIDs_(std::move(changeIDs))
{
    setWindowTitle(QStringLiteral("Review Conflicts"));
    setFixedSize(860, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(QStringLiteral("Review Conflicts"), Size::title, Tone::primary, true, false, false));
    titles->addWidget(text(QString::fromUtf8("Read-only \u00b7 Your working copy stays where it is."), Size::callout,
                           Tone::secondary, false, false, false));
    header->addLayout(titles);
    header->addStretch(1);
    position_ = text(QString(), Size::body, Tone::secondary, false, false, false);
    position_->setObjectName(QStringLiteral("position"));
    header->addWidget(position_, 0, Qt::AlignTop);
    column->addLayout(header);

    commitBlock_ = new QWidget(this);
    commitLayout_ = new QVBoxLayout(commitBlock_);
    commitLayout_->setContentsMargins(0, 0, 0, 0);
    commitLayout_->setSpacing(4);
    column->addWidget(commitBlock_);

    picker_ = new QTabBar(this);
    picker_->setAccessibleName(QStringLiteral("Review content"));
    picker_->setDrawBase(false);
    picker_->setExpanding(false);
    // Tab 0 has no title yet because it carries the number of files, which render() fills in; tab
    // 1 is the diff, as the handler below assumes.
    picker_->addTab(QString());
    picker_->addTab(QStringLiteral("Change Diff"));
    connect(picker_, &QTabBar::currentChanged, this, [this](int tab) { setShowDiff(tab == 1); });
    column->addWidget(picker_, 0, Qt::AlignLeft);

    content_ = new RoundedArea(this);
    content_->setObjectName(QStringLiteral("contentArea"));
    loadingPage_ = progressRow(QString::fromUtf8("Loading change\u2026"), 0);
    content_->addWidget(loadingPage_);

    errorPage_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(errorPage_);
        layout->addStretch(1);
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                      QString::fromUtf8("Couldn\u2019t load this change"), Tone::primary,
                                      Size::headline, true),
                          0, Qt::AlignHCenter);
        errorText_ = text(QString(), Size::callout, Tone::secondary, false, true, true);
        errorText_->setAlignment(Qt::AlignHCenter);
        layout->addWidget(errorText_);
        layout->addStretch(1);
    }
    content_->addWidget(errorPage_);

    auto* filesScroll = new QScrollArea;
    filesScroll->setWidgetResizable(true);
    filesScroll->setFrameShape(QFrame::NoFrame);
    filesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filesPage_ = new QWidget;
    filesLayout_ = new QVBoxLayout(filesPage_);
    filesLayout_->setContentsMargins(14, 14, 14, 14);
    filesLayout_->setSpacing(20);
    filesScroll->setWidget(filesPage_);
    // QScrollArea::setWidget() turns on autoFillBackground for the widget it is given, so both
    // fills are switched off after that call. Otherwise they would cover the rounded background.
    filesScroll->viewport()->setAutoFillBackground(false);
    filesPage_->setAutoFillBackground(false);
    // This page must stay the third one added: render() selects it by index 2, since no member
    // points to the scroll area.
    content_->addWidget(filesScroll);

    diffPage_ = new QWidget;
    new QVBoxLayout(diffPage_);
    diffPage_->layout()->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(diffPage_);

    emptyPage_ = emptyState(QStringLiteral("No diff to display"), QStringLiteral("doc"));
    content_->addWidget(emptyPage_);
    column->addWidget(content_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("Previous"), this);
    next_ = new QPushButton(QStringLiteral("Next"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    for (QPushButton* b : {previous_, next_, done_})
        b->setAutoDefault(false);
    footer->addWidget(previous_);
    footer->addWidget(next_);
    footer->addStretch(1);
    footer->addWidget(done_);
    column->addLayout(footer);
    connect(previous_, &QPushButton::clicked, this, [this] {
        // The bounds are checked here as well as in render(), which disables the button at the
        // ends, so index_ cannot leave the list.
        if (index_ > 0) {
            --index_;
            load();
        }
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (index_ + 1 < changeIDs_.size()) {
            ++index_;
            load();
        }
    });
    // Escape rejects: the dialog's own reject() closes it from any state, also while loading.
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);

    // Has to come last: load() draws at once and touches the labels, buttons and pages made above.
    load();
}

// Empty only when there are no change IDs at all, since the paging buttons keep index_ within the
// list.
std::optional<QString> RebaseConflictReviewSheet::selectedID() const
{
    if (index_ >= 0 && index_ < changeIDs_.size())
        return changeIDs_[index_];
    return std::nullopt;
}

// Counts from one for the reader: index 1 of three changes reads "2 of 3", and an empty list reads
// "0 of 0".
QString RebaseConflictReviewSheet::positionText() const
{
    const int position = changeIDs_.isEmpty() ? 0 : index_ + 1;
    return QString::number(position) + QStringLiteral(" of ") + QString::number(changeIDs_.size());
}

// The flag starts as true and is taken back only when the contents pass both checks, so each early
// return reports a note. The NUL check comes first, so a large binary file is called binary rather
// than too large. A text of exactly 262144 characters is still returned whole; one more and the
// note says "257 KB".
QString RebaseConflictReviewSheet::shownContents(const QString& contents, bool* replaced)
{
    if (replaced)
        *replaced = true;
    if (contents.contains(QChar(0)))
        return QStringLiteral("Binary file: its contents are not shown here.");
    if (contents.size() > shownContentsLimit)
        return QStringLiteral("This file is too large to show here (") + formattedSize(contents.size()) +
               QStringLiteral("). Open it in your editor to resolve the conflict.");
    if (replaced)
        *replaced = false;
    return contents;
}

// Nothing is loaded again: the patch and the files of the current change are already here, and
// only the page changes.
void RebaseConflictReviewSheet::setShowDiff(bool showDiff)
{
    if (showDiff_ == showDiff)
        return;
    showDiff_ = showDiff;
    render();
}

// The order decides. Loading hides whatever else is set, and an error hides contents. Without
// conflicted files the diff is shown even though showDiff_ is false; with files present, showDiff_
// true and an empty patch, the result is "empty".
QString RebaseConflictReviewSheet::contentKind() const
{
    if (loading_)
        return QStringLiteral("loading");
    if (error_)
        return QStringLiteral("error");
    if (!files_.isEmpty() && !showDiff_)
        return QStringLiteral("files");
    if (!patch_.isEmpty())
        return QStringLiteral("diff");
    return QStringLiteral("empty");
}

QWidget* RebaseConflictReviewSheet::contentArea() const
{
    return content_->currentWidget();
}

void RebaseConflictReviewSheet::load()
{
    // Every run starts clean; an older run that answers later finds a newer number and stops.
    const NewestRequest::Number run = run_.start();
    // Everything of the previous change goes before the new one is asked for, so its commit or
    // files never stand under the new position. The tab also returns to the files.
    commit_.reset();
    patch_.clear();
    files_.clear();
    showDiff_ = false;
    error_.reset();
    loading_ = true;
    const std::optional<QString> id = selectedID();
    // With no change to ask for, the sheet settles on the empty page instead of loading forever.
    if (!id) {
        loading_ = false;
        fillFiles();
        render();
        return;
    }
    // files_ is empty here, so this only removes the previous change's entries; the drawing that
    // follows puts up the loading page.
    fillFiles();
    render();
    // The sheet is the context object, so the continuation runs in its thread and is dropped when
    // the sheet is gone. It takes the future rather than the value so that a failed load arrives
    // here too: result() rethrows the failure, and the catch turns it into the error text.
    viewModel_->loadRebaseConflict(*id).then(this, [this, run](QFuture<RebaseConflictReview> done) {
        if (!run_.isNewest(run))
            return;
        try {
            showReview(done.result());
        } catch (...) {
            error_ = userMessage(std::current_exception());
        }
        // Cleared for success and failure alike, and before drawing, because contentKind() looks
        // at loading_ first.
        loading_ = false;
        render();
    });
}

// The entries are laid out here and not in render(), so that switching tabs does not build every
// text view again.
void RebaseConflictReviewSheet::showReview(const RebaseConflictReview& review)
{
    commit_ = review.commit;
    patch_ = review.patch;
    files_ = review.files;
    fillFiles();
}

void RebaseConflictReviewSheet::fillFiles()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end is an item without a widget, and deleting its null pointer does nothing.
    while (QLayoutItem* item = filesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont mono = readableChrome::fixedFont();
    // Scaled from the application's default font: a default of 10 points gives 8.5.
    mono.setPointSizeF(QFont().pointSizeF() * 0.85);
    for (const RebaseConflictReview::File& file : files_) {
        auto* entry = new QWidget;
        auto* layout = new QVBoxLayout(entry);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(text(file.path, Size::headline, Tone::primary, true, true, false));
        bool replaced = false;
        const QString shown = shownContents(file.contents, &replaced);
        if (replaced) {
            layout->addWidget(symbolLabel(QStringLiteral("doc"), shown, Tone::secondary, Size::callout));
        } else {
            // A plain text view lays out only what is on screen, and its lines run sideways.
            auto* contents = new QPlainTextEdit;
            contents->setReadOnly(true);
            contents->setLineWrapMode(QPlainTextEdit::NoWrap);
            contents->setFont(mono);
            contents->setPlainText(shown);
            contents->setFrameShape(QFrame::NoFrame);
            contents->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // Each view is as tall as its text up to 40 lines, so the page scrolls rather than the
            // single file. A file of 12 lines gets 12 line heights and no vertical scroll bar; one
            // of 100 lines gets 40 and scrolls inside. With wrapping off, one block is one line,
            // which is what makes this sum work.
            const int blocks = int(contents->document()->blockCount());
            const int lines = qMin(blocks, 40);
            if (blocks <= 40)
                contents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            contents->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines +
                                     int(contents->document()->documentMargin() * 2) + 8);
            contents->setObjectName(QStringLiteral("fileContents"));
            layout->addWidget(contents);
        }
        filesLayout_->addWidget(entry);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        entry->show();
    }
    // Keeps the entries at the top when they do not fill the page; the loop above removes it on
    // the next fill.
    filesLayout_->addStretch(1);
}

// The attempt is made once per sheet, whether it succeeds or not, so a failure adds one error
// label and is not repeated on each visit. The patch is handed over on every call, because the
// same view serves all changes as the user pages.
QWidget* RebaseConflictReviewSheet::diffView()
{
    // The web view is made only when a diff is first shown.
    if (!diffTried_) {
        diffTried_ = true;
        diff_ = DiffPages::make(diffPage_);
        if (diff_) {
            diffPage_->layout()->addWidget(diff_->widget());
        } else {
            auto* error = new QLabel(tr("The diff cannot be shown: the web engine's module did not load (%1).")
                                         .arg(DiffPages::loadError()),
                                     diffPage_);
            error->setWordWrap(true);
            // The loader's message is shown literally, even where it contains characters that look
            // like markup.
            error->setTextFormat(Qt::PlainText);
            diffPage_->layout()->addWidget(error);
        }
    }
    if (diff_)
        diff_->setData(patch_, pierreFileEntries(patch_));
    return diffPage_;
}

// Draws from the fields alone and changes none of them, so it can be called after any change of
// state.
void RebaseConflictReviewSheet::render()
{
    position_->setText(positionText());
    previous_->setEnabled(index_ > 0);
    // With three changes and index 2 this is 3 < 3, so the button is off; an empty list gives 1 <
    // 0 and is off too.
    next_->setEnabled(index_ + 1 < changeIDs_.size());

    while (QLayoutItem* item = commitLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    commitBlock_->setVisible(commit_.has_value());
    if (commit_) {
        // Runs when this block ends, after all the labels are added: their parent is already
        // visible, so they would not appear by themselves.
        const auto shown = qScopeGuard([this] {
            for (QWidget* child : commitBlock_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                child->show();
        });
        auto* summary = new CommitDescriptionText(commit_->summary());
        setSize(summary, Size::headline, true);
        commitLayout_->addWidget(summary);
        auto* ids = monospaced(commit_->shortChangeID() + QString::fromUtf8(" \u00b7 ") + commit_->shortCommitID(),
                               Tone::secondary);
        commitLayout_->addWidget(ids);
        // The list of IDs is fixed when the sheet opens, so a listed change may come back without
        // a conflict. It keeps its place and gets this note.
        if (!commit_->conflict)
            commitLayout_->addWidget(symbolLabel(QStringLiteral("checkmark.circle"),
                                                 QStringLiteral("This change no longer reports a conflict"),
                                                 Tone::secondary, Size::callout));
    }

    picker_->setVisible(!files_.isEmpty());
    {
        // The tab follows showDiff_ here; without the blocker the move would come back through
        // currentChanged as if the user had chosen it.
        const QSignalBlocker blocker(picker_);
        picker_->setTabText(0, QStringLiteral("Conflicted Files (") + QString::number(files_.size()) +
                                   QStringLiteral(")"));
        picker_->setCurrentIndex(showDiff_ ? 1 : 0);
    }

    const QString kind = contentKind();
    if (kind == QLatin1String("loading"))
        content_->setCurrentWidget(loadingPage_);
    else if (kind == QLatin1String("error")) {
        // error_ is certain to hold a value here, because contentKind() answers "error" only when
        // it does.
        errorText_->setText(*error_);
        content_->setCurrentWidget(errorPage_);
    } else if (kind == QLatin1String("files"))
        content_->setCurrentIndex(2);
    else if (kind == QLatin1String("diff"))
        content_->setCurrentWidget(diffView());
    else
        content_->setCurrentWidget(emptyPage_);
}

} // namespace kelvo
