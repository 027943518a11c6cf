/*
 * Builds two scrolling checkbox lists whose checks live in an object owned by the caller. HunkList
 * replaces its whole content on each setDiff, takes the initial checks from the HunkChoice and
 * writes a toggle back there before it emits changed. FileChoiceList is filled once, in its
 * constructor, and edits the caller's path set in the same way. The maps from path or hunk to
 * checkbox serve lookups and own nothing, since the boxes belong to the content widget. The
 * HunkChoice and the path set must outlive the lists that point to them.
 */
#include "app/sheets/HunkList.h"
#include "app/shell/ReadableChrome.h"
#include "app/shell/PlainText.h"

#include "app/sheets/SheetLayout.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvo {

namespace {

QFont monospaced(const QFont& base, qreal scale)
{
    QFont font = readableChrome::fixedFont();
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

QLabel* coloured(const QString& text, const QColor& colour, qreal scale, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Dims the widget's own text colour through its alpha, so the result follows the palette in force
// when the row is built.
QColor secondaryText(const QWidget* widget, qreal alpha)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(float(alpha));
    return colour;
}

void frame(QScrollArea* area, int minimumHeight, int maximumHeight)
{
    // The content is resized to the viewport's width and cannot be scrolled sideways, so long
    // paths have to wrap or be elided by the rows themselves.
    area->setWidgetResizable(true);
    area->setMinimumHeight(minimumHeight);
    area->setMaximumHeight(maximumHeight);
    area->setFrameShape(QFrame::StyledPanel);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

QLabel* fileStatusBadge(const QString& status, QWidget* parent)
{
    // Grey stays for a status that none of the branches below knows, including an empty one.
    QColor colour(0x8a, 0x8a, 0x8a);
    if (status == QLatin1String("A"))
        colour = QColor(0x2e, 0xa0, 0x43);
    else if (status == QLatin1String("D"))
        colour = QColor(0xd7, 0x3a, 0x32);
    else if (status == QLatin1String("M"))
        colour = QColor(0xd9, 0x8c, 0x10);
    else if (status == QLatin1String("R") || status == QLatin1String("C"))
        colour = QColor(0x6f, 0x5c, 0xd6);
    auto* badge = coloured(status.isEmpty() ? QStringLiteral("?") : status, colour, 0.85, parent);
    QFont font = badge->font();
    font.setBold(true);
    badge->setFont(font);
    // Measured after the bold font is set, since bold letters are wider. The same width for each
    // letter lines up the paths beside the badges.
    badge->setFixedWidth(badge->fontMetrics().horizontalAdvance(QLatin1Char('W')) + 4);
    badge->setAlignment(Qt::AlignCenter);
    return badge;
}

HunkList::HunkList(HunkChoice* choice, int minimumHeight, int maximumHeight, QWidget* parent)
    : QScrollArea(parent)
    , choice_(choice)
{
    frame(this, minimumHeight, maximumHeight);
    // Starts with empty content, so the scroll area has a widget before the first diff arrives.
    setDiff(std::nullopt);
}

void HunkList::setDiff(const std::optional<UnifiedDiff>& diff)
{
    diff_ = diff;
    // The maps point into the old content, which setWidget deletes at the end, so they are emptied
    // before the new rows fill them.
    boxes_.clear();
    labels_.clear();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(6);
    if (diff_) {
        for (const DiffFile& file : diff_->files) {
            auto* header = new QHBoxLayout;
            header->setSpacing(4);
            header->addWidget(fileStatusBadge(file.status, content));
            auto* path = new QLabel(file.path, content);
            path->setTextFormat(Qt::PlainText);
            path->setFont(monospaced(path->font(), 0.9));
            path->setWordWrap(true);
            header->addWidget(path, 1);
            column->addLayout(header);
            if (file.hunks.empty()) {
                auto* none = coloured(QStringLiteral("(no textual hunks)"), secondaryText(content, 0.45), 0.82, content);
                none->setContentsMargins(20, 0, 0, 0);
                column->addWidget(none);
            }
            // The ordinal restarts at 0 for each file, which makes path and ordinal together the
            // key used by the HunkChoice and by both maps.
            for (qint64 ordinal = 0; ordinal < qint64(file.hunks.size()); ++ordinal) {
                const DiffHunk& hunk = file.hunks[size_t(ordinal)];
                qint64 added = 0;
                qint64 removed = 0;
                for (const DiffLine& line : hunk.lines) {
                    // Each comparison adds 1 or 0, so context lines count in neither sum.
                    added += line.kind == DiffLine::Kind::added;
                    removed += line.kind == DiffLine::Kind::removed;
                }
                auto* row = new QHBoxLayout;
                row->setContentsMargins(20, 0, 0, 0);
                row->setSpacing(6);
                auto* box = new QCheckBox(content);
                // Set before the signal is connected, so restoring a stored check neither writes
                // to the choice nor emits changed.
                box->setChecked(choice_->isChecked(file.path, ordinal));
                // The handler captures its own copy of the path rather than a reference into
                // diff_, which the next setDiff overwrites.
                const QString filePath = file.path;
                connect(box, &QCheckBox::toggled, this, [this, filePath, ordinal](bool on) {
                    choice_->set(filePath, ordinal, on);
                    emit changed();
                });
                row->addWidget(box);
                QStringList shown{QStringLiteral("@") + QString::number(hunk.newStart)};
                auto* start = coloured(shown.first(), secondaryText(content, 0.62), 1.0, content);
                start->setFont(monospaced(start->font(), 0.82));
                row->addWidget(start);
                if (added > 0) {
                    shown.append(QStringLiteral("+") + QString::number(added));
                    row->addWidget(coloured(shown.last(), QColor(0x2e, 0xa0, 0x43), 0.82, content));
                }
                if (removed > 0) {
                    shown.append(QStringLiteral("-") + QString::number(removed));
                    row->addWidget(coloured(shown.last(), QColor(0xd7, 0x3a, 0x32), 0.82, content));
                }
                row->addStretch(1);
                column->addLayout(row);
                boxes_[{file.path, ordinal}] = box;
                labels_[{file.path, ordinal}] = shown.join(QLatin1Char(' '));
            }
        }
    }
    column->addStretch(1);
    // The scroll area takes the new content over and deletes the previous one together with its
    // checkboxes and their connections.
    setWidget(content);
}

QCheckBox* HunkList::hunkBox(const QString& path, qint64 ordinal) const
{
    const auto found = boxes_.find({path, ordinal});
    return found == boxes_.end() ? nullptr : found->second;
}

QString HunkList::hunkLabel(const QString& path, qint64 ordinal) const
{
    const auto found = labels_.find({path, ordinal});
    return found == labels_.end() ? QString() : found->second;
}

FileChoiceList::FileChoiceList(const QList<ChangedFile>& files, std::set<QString>* paths, QWidget* parent)
    : QScrollArea(parent)
{
    frame(this, 160, 300);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);
    for (const ChangedFile& file : files) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* box = new QCheckBox(content);
        box->setChecked(paths->contains(file.path));
        const QString path = file.path;
        // The pointer to the caller's set is captured, so a toggle changes that set directly, and
        // it is already up to date when changed is emitted.
        connect(box, &QCheckBox::toggled, this, [this, paths, path](bool on) {
            if (on)
                paths->insert(path);
            else
                paths->erase(path);
            emit changed();
        });
        row->addWidget(box);
        row->addWidget(fileStatusBadge(file.status, content));
        auto* label = new QLabel(content);
        label->setTextFormat(Qt::PlainText);
        label->setFont(monospaced(label->font(), 0.9));
        // The width is measured in the label's font, so the monospaced font has to be set first.
        // Cutting in the middle keeps the start of the path and the file name, and the tooltip
        // holds the full path.
        label->setText(label->fontMetrics().elidedText(file.path, Qt::ElideMiddle, 400));
        label->setToolTip(plainTooltip(file.path));
        row->addWidget(label, 1);
        column->addLayout(row);
        boxes_[file.path] = box;
    }
    column->addStretch(1);
    setWidget(content);
}

QCheckBox* FileChoiceList::fileBox(const QString& path) const
{
    const auto found = boxes_.find(path);
    return found == boxes_.end() ? nullptr : found->second;
}

} // namespace kelvo
