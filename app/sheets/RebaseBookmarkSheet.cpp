/*
 * Lets the user pick a new parent for a bookmark from a list of rows, previews what would move,
 * and hands the choice to a callback. Picking a row stores the choice, asks the optional checker
 * about targets that have no verdict yet, and redraws the preview. Verdicts come back through
 * setVerdict, possibly later, and are kept by target. New repository data replaces the rows and
 * drops the verdicts. The preview is always recomputed whole from the stored fields, so each
 * change of state has to be followed by updatePreview.
 */
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/shell/ReadableChrome.h"

#include "ZUVer/base/Counted.h"
#include "app/shell/PlainText.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"
#include "app/sheets/SheetLayout.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

const QString trunkTarget = QStringLiteral("trunk()");

// One candidate parent: a radio mark, the target, and on the row the bookmark stands on now a
// tinted background with the badge "current". The chosen row has a filled mark and a tinted outline.
class TargetRow : public QAbstractButton {
public:
    // Whether the row is the current parent is fixed here, so a change of parent needs new rows,
    // which buildRows makes.
    TargetRow(const QString& target, bool current, QWidget* parent)
        : QAbstractButton(parent)
        , current_(current)
    {
        setText(target);
        setCheckable(true);
        // Rows do not uncheck one another; select() sets the mark of every row.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        QFont font = this->font();
        if (target == trunkTarget) {
            // The fixed font brings its own size, so the widget's size is put back to keep this
            // row in line with the others.
            const qreal size = font.pointSizeF();
            font = readableChrome::fixedFont();
            font.setPointSizeF(size);
        }
        setFont(font);
    }

    bool isCurrent() const { return current_; }

    QSize sizeHint() const override { return {300, fontMetrics().height() + 14}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = palette().color(QPalette::Highlight);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, 4, 4);
        if (current_) {
            QColor fill = tint;
            fill.setAlphaF(0.08f);
            p.fillPath(outline, fill);
        }
        QColor stroke = isChecked() ? tint : palette().color(QPalette::Mid);
        p.setPen(QPen(stroke, 1));
        p.drawPath(outline);

        const qreal mid = height() / 2.0;
        const QRectF mark(8, mid - 6, 12, 12);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        if (isChecked()) {
            p.setPen(QPen(tint, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(mark);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawEllipse(mark.adjusted(3, 3, -3, -3));
        } else {
            p.setPen(QPen(secondary, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(mark);
        }

        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // The mark ends at x = 20, so text from 28 leaves a gap of 8.
        QRect textRect = rect().adjusted(28, 0, -8, 0);
        if (current_) {
            QFont small = QWidget::font();
            small.setPointSizeF(small.pointSizeF() * 0.82);
            small.setFamily(QWidget::font().family());
            const QFontMetrics fm(small);
            const QString badge = QStringLiteral("current");
            const int w = fm.horizontalAdvance(badge) + 12;
            const int h = fm.height() + 2;
            // In a row 300 wide, a badge text 40 wide gives w = 52 and a capsule starting at 240.
            // The target's text then ends at 234 and is elided to fit, so the two never overlap.
            const QRectF capsule(width() - 8 - w, mid - h / 2.0, w, h);
            QColor fill = tint;
            fill.setAlphaF(0.2f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(capsule, h / 2.0, h / 2.0);
            p.setPen(palette().color(QPalette::WindowText));
            p.setFont(small);
            p.drawText(capsule, Qt::AlignCenter, badge);
            // The elided text below is measured with the row's own font, so the painter must leave
            // the badge's smaller one first.
            p.setFont(font());
            textRect.setRight(int(capsule.left()) - 6);
        }
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    bool current_;
};

} // namespace

QString RebaseBookmarkSheet::commitCountLine(qsizetype count)
{
    return counted(count, QStringLiteral("commit"), QStringLiteral("commits")) + QStringLiteral(" will be rebased");
}

// For "feat" with children a and b this reads "feat's children: a, b"; an empty list reads "none".
QString RebaseBookmarkSheet::childrenLine(const QString& bookmarkName, const QStringList& children)
{
    return bookmarkName + QStringLiteral("'s children: ") +
           (children.isEmpty() ? QStringLiteral("none") : children.join(QStringLiteral(", ")));
}

RebaseBookmarkSheet::RebaseBookmarkSheet(const QString& bookmarkName, const QStringList& availableTargets,
                                         qsizetype commitCount, const std::optional<QString>& currentParent,
                                         const QStringList& movingChildren,
                                         std::function<void(const QString&)> onRebase, QWidget* parent)
    : QDialog(parent)
    , currentParent_(currentParent)
    , onRebase_(std::move(onRebase))
{
    auto* layout = sheet::makeSheet(this, QStringLiteral("Rebase Bookmark"), 360, 12);
    layout->addWidget(sheet::headline(QStringLiteral("Rebase ") + bookmarkName, this));
    layout->addWidget(
        sheet::caption(QStringLiteral("Move ") + bookmarkName + QStringLiteral("'s commits onto a new parent."), this));
    layout->addWidget(sheet::sectionLabel(QStringLiteral("NEW PARENT"), this));

    bookmarkName_ = bookmarkName;
    list_ = new QVBoxLayout;
    list_->setSpacing(4);
    // Needs list_ and currentParent_ to be set already: the rows go into the one and take their
    // badge from the other.
    buildRows(availableTargets);
    layout->addLayout(list_);

    auto* preview = new QFrame(this);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFrameShape(QFrame::StyledPanel);
    // Without this the widget would not paint the shaded Window colour set below.
    preview->setAutoFillBackground(true);
    QPalette shade = preview->palette();
    QColor fill = shade.color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    shade.setColor(QPalette::Window, fill);
    preview->setPalette(shade);
    auto* lines = new QVBoxLayout(preview);
    lines->setContentsMargins(8, 8, 8, 8);
    lines->setSpacing(2);
    lines->addWidget(sheet::sectionLabel(QStringLiteral("PREVIEW"), preview));
    commitCount_ = commitCount;
    movingChildren_ = movingChildren;
    countLine_ = plainLabel(commitCountLine(commitCount), preview);
    countLine_->setFont(ColumnStyle::caption(preview->font()));
    lines->addWidget(countLine_);
    childrenLine_ = sheet::caption(childrenLine(bookmarkName, movingChildren), preview);
    lines->addWidget(childrenLine_);
    // The rebase's refusal, whole: it says what to do instead, so it is never cut.
    refusalLine_ = new QLabel(preview);
    refusalLine_->setObjectName(QStringLiteral("refusal"));
    // Plain text keeps any markup-like characters in a refusal as they are.
    refusalLine_->setTextFormat(Qt::PlainText);
    refusalLine_->setWordWrap(true);
    refusalLine_->setFont(ColumnStyle::caption(preview->font()));
    refusalLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The scheme's red, made to read on the shaded preview: the fill laid over the sheet.
    const QColor sheetGround = palette().color(QPalette::Window);
    // Ordinary alpha blending, channel by channel. With black text on a white sheet, over = 0,
    // under = 1 and alpha = 0.05 give 0.95, the light grey the red must be readable on.
    const auto mix = [&](double over, double under) { return over * fill.alphaF() + under * (1 - fill.alphaF()); };
    const QColor previewGround = QColor::fromRgbF(float(mix(fill.redF(), sheetGround.redF())),
                                                  float(mix(fill.greenF(), sheetGround.greenF())),
                                                  float(mix(fill.blueF(), sheetGround.blueF())));
    QPalette warning = refusalLine_->palette();
    warning.setColor(QPalette::WindowText, boardColors::readableTextOn(boardColors::red(palette()), previewGround));
    refusalLine_->setPalette(warning);
    refusalLine_->hide();
    lines->addWidget(refusalLine_);
    layout->addWidget(preview);

    layout->addLayout(sheet::cancelAndConfirm(this, QStringLiteral("Rebase"), &rebase_));
    rebase_->setEnabled(false);
    sheet::fitHeight(this);
    // The handler repeats the button's conditions before it dereferences selected_, and calls the
    // callback while the sheet is still open.
    connect(rebase_, &QPushButton::clicked, this, [this] {
        if (!rebase_->isEnabled() || !selected_ || selected_ == currentParent_)
            return;
        onRebase_(*selected_);
        accept();
    });
}

// Replaces all rows. Deleting a row also takes it out of the layout, and rows_ is cleared at once
// so that no deleted pointer stays in it. The choice and the current parent are read from the
// fields, so callers update those first. A current parent that is not among the targets leaves no
// row with the badge.
void RebaseBookmarkSheet::buildRows(const QStringList& availableTargets)
{
    for (const auto& [name, row] : rows_)
        delete row;
    rows_.clear();
    // trunk() is put in front of the given targets. The full list is kept so that setInputs can
    // tell whether anything changed.
    targets_ = QStringList{trunkTarget} + availableTargets;
    for (const QString& target : targets_) {
        auto* row = new TargetRow(target, currentParent_ == target, this);
        row->setChecked(selected_ == target);
        connect(row, &QAbstractButton::clicked, this, [this, target] { select(target); });
        rows_[target] = row;
        list_->addWidget(row);
    }
}

// Takes over a new reading of the repository. A choice survives if its target is still offered,
// otherwise it is dropped and the button goes disabled with it.
void RebaseBookmarkSheet::setInputs(const QStringList& availableTargets, qsizetype commitCount,
                                    const std::optional<QString>& currentParent, const QStringList& movingChildren)
{
    // Equal inputs leave rows and verdicts alone, so a refresh that brings nothing new does not
    // rebuild the list or ask the checker again.
    if (QStringList{trunkTarget} + availableTargets == targets_ && currentParent == currentParent_ &&
        commitCount_ == commitCount && movingChildren_ == movingChildren)
        return;
    currentParent_ = currentParent;
    if (selected_ && !(QStringList{trunkTarget} + availableTargets).contains(*selected_))
        selected_.reset();
    buildRows(availableTargets);
    commitCount_ = commitCount;
    movingChildren_ = movingChildren;
    // What the checks said was said of the repository before it moved.
    verdicts_.clear();
    // With the verdicts gone, this asks again about the choice and the current parent; the preview
    // shows its checking text until the needed answer is in.
    checkShown();
    updatePreview();
}

// Asks about at most two targets: the chosen one and the current parent, whose verdict serves the
// preview while nothing movable is chosen. A choice equal to the current parent is asked about
// once, by the second test. Only stored verdicts prevent a question, so a target whose answer is
// still pending can be asked about again.
void RebaseBookmarkSheet::checkShown()
{
    if (!check_)
        return;
    if (selected_ && selected_ != currentParent_ && !verdicts_.count(*selected_))
        check_(*selected_);
    if (currentParent_ && !verdicts_.count(*currentParent_))
        check_(*currentParent_);
}

// A click on a checkable button toggles it first, so clicking the chosen row again would clear its
// mark; the loop sets it back.
void RebaseBookmarkSheet::select(const QString& target)
{
    selected_ = target;
    for (const auto& [name, row] : rows_)
        row->setChecked(name == target);
    checkShown();
    updatePreview();
}

// Verdicts of an earlier checker are dropped, and the new one is stored before checkShown uses it.
// From then on a choice alone no longer enables the button: a verdict without a refusal is needed
// too. An empty function turns checking off again.
void RebaseBookmarkSheet::setChecker(std::function<void(const QString&)> check)
{
    check_ = std::move(check);
    verdicts_.clear();
    checkShown();
    updatePreview();
}

// Answers may come in any order. One for a target no longer chosen is stored under its own name
// and does not replace the chosen target's preview; it is ready if the user returns to that row.
void RebaseBookmarkSheet::setVerdict(const QString& target, const Verdict& verdict)
{
    verdicts_[target] = verdict;
    updatePreview();
}

// Fills the count, children and refusal lines and sets the button, in this order of preference:
// the chosen target's verdict, else the current parent's while no other parent is chosen, else the
// values the sheet was given.
void RebaseBookmarkSheet::updatePreview()
{
    // Without a known current parent, any chosen target counts as a move.
    const bool choosable = selected_ && selected_ != currentParent_;
    std::optional<Verdict> verdict;
    if (choosable && check_)
        if (const auto found = verdicts_.find(*selected_); found != verdicts_.end())
            verdict = found->second;
    // The given count stays when there is no checker, or when the verdict carries neither a
    // refusal nor a count.
    QString count = commitCountLine(commitCount_);
    QString refusal;
    if (choosable && check_) {
        if (!verdict)
            count = checkingLine;
        else if (verdict->refusal)
            refusal = *verdict->refusal;
        else if (verdict->commitCount)
            count = commitCountLine(*verdict->commitCount);
    }
    // Before a target is chosen, what the bookmark's current parent checked says what moves: the
    // commits standing on the bookmark's tip move with it wherever it goes, bookmark or not.
    std::optional<Verdict> standing;
    bool standingPending = false;
    if (!choosable && check_ && currentParent_) {
        const auto found = verdicts_.find(*currentParent_);
        standingPending = found == verdicts_.end();
        // Refused or not, the check names what stands on the tip.
        if (!standingPending)
            standing = found->second;
    }
    // Say the sheet was given 2 commits and the current parent's verdict counts 5: the line is
    // built from 5 until another parent is chosen. A refusal in that verdict is not shown, as it
    // concerns a move nobody asked for.
    if (standing && standing->commitCount)
        count = commitCountLine(*standing->commitCount);
    QStringList children = movingChildren_;
    // A verdict's children count even when it is a refusal, and an empty list in it replaces the
    // given bookmarks; only an absent list falls back to them.
    if (verdict && verdict->children)
        children = *verdict->children;
    else if (standing && standing->children)
        children = *standing->children;
    // Until the check says what stands on the tip, the bookmarks stacked on it are all the window
    // knows: "none" would be said too soon.
    if (standingPending || (choosable && check_ && !verdict)) {
        count = checkingLine;
        childrenLine_->setText(bookmarkName_ + QStringLiteral("'s children: ") + QString(QChar(0x2026)));
    } else {
        childrenLine_->setText(childrenLine(bookmarkName_, children));
    }
    countLine_->setText(count);
    // The count and the refusal take turns: exactly one of the two lines is set visible.
    countLine_->setVisible(refusal.isEmpty());
    refusalLine_->setText(refusal);
    refusalLine_->setVisible(!refusal.isEmpty());
    // After another parent is chosen, the button waits for its verdict and stays off if that
    // refuses. Without a checker the choice is enough.
    rebase_->setEnabled(choosable && (!check_ || (verdict && !verdict->refusal)));
    sheet::fitHeight(this);
}

// A label is not visible until its window is, so a non-empty text also counts, and the refusal can
// be read before the sheet is shown.
QString RebaseBookmarkSheet::refusalText() const
{
    return refusalLine_->isVisible() || !refusalLine_->text().isEmpty() ? refusalLine_->text() : QString();
}

// Null when the target is not offered.
QAbstractButton* RebaseBookmarkSheet::targetRow(const QString& target) const
{
    const auto found = rows_.find(target);
    return found == rows_.end() ? nullptr : found->second;
}

std::optional<QString> RebaseBookmarkSheet::currentRowTarget() const
{
    // The cast holds because buildRows puts only TargetRow objects into rows_. No value comes back
    // when the current parent has no row.
    for (const auto& [name, row] : rows_)
        if (static_cast<TargetRow*>(row)->isCurrent())
            return name;
    return std::nullopt;
}

// Reads the labels' texts whether or not they are visible: during a refusal the hidden count line
// still holds the given count.
QString RebaseBookmarkSheet::previewText() const
{
    return countLine_->text() + u'\n' + childrenLine_->text();
}

} // namespace kelvo
