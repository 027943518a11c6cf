#include "app/window/LaneColumn.h"

#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvo {

void LaneCommitModel::setCommits(const QList<JJCommit>& commits)
{
    beginResetModel();
    commits_ = commits;
    endResetModel();
}

int LaneCommitModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(commits_.size());
}

QVariant LaneCommitModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= commits_.size())
        return {};
    const JJCommit& commit = commits_[index.row()];
    switch (role) {
    case Qt::DisplayRole: {
        const QString summary = commit.summary();
        QString line = commit.changeID.left(8) + QStringLiteral("  ")
                       + (summary.isEmpty() ? QStringLiteral("(no description set)") : summary);
        if (commit.workingCopy)
            line = QStringLiteral("@ ") + line;
        return line;
    }
    case Qt::ToolTipRole:
        return commit.description.isEmpty() ? commit.changeID : commit.description;
    case ChangeIDRole:
        return commit.changeID;
    case CommitIDRole:
        return commit.commitID;
    default:
        return {};
    }
}

LaneColumn::LaneColumn(SelectionStore* selection, QWidget* parent)
    : QFrame(parent)
    , selection_(selection)
{
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    list_ = new QListView(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new LaneCommitModel(this);
    list_->setModel(model_);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    layout->addWidget(list_, 1);

    connect(list_, &QListView::pressed, this, [this](const QModelIndex& index) {
        if (syncing_ || !index.isValid())
            return;
        selection_->selectCommit(index.data(LaneCommitModel::ChangeIDRole).toString(), content_.column,
                                 visibleChangeIDs(), QApplication::keyboardModifiers());
    });
    connect(selection_, &SelectionStore::selectedCommitIDsChanged, this, &LaneColumn::syncSelection);
    connect(selection_, &SelectionStore::selectionColumnChanged, this, [this] {
        syncSelection();
        update();
    });
}

void LaneColumn::setContent(const Content& content)
{
    if (content == content_)
        return;
    const bool commitsChanged = content.commits != content_.commits;
    content_ = content;
    title_->setText(content.title);
    subtitle_->setText(content.subtitle);
    subtitle_->setVisible(!content.subtitle.isEmpty());
    setAccessibleName(content.title);
    if (commitsChanged) {
        model_->setCommits(content.commits);
        syncSelection();
    }
}

QString LaneColumn::title() const
{
    return content_.title;
}

QStringList LaneColumn::visibleChangeIDs() const
{
    QStringList ids;
    for (const JJCommit& commit : content_.commits)
        ids.append(commit.changeID);
    return ids;
}

void LaneColumn::selectLane()
{
    selection_->selectBookmark(content_.bookmarkName, content_.column, visibleChangeIDs());
}

void LaneColumn::syncSelection()
{
    // The list shows the window's selection; it never decides it.
    syncing_ = true;
    QItemSelection shown;
    if (selection_->selectionColumn() == content_.column) {
        const QStringList& selected = selection_->selectedCommitIDs();
        for (int row = 0; row < model_->rowCount(); ++row) {
            const QModelIndex index = model_->index(row);
            if (selected.contains(index.data(LaneCommitModel::ChangeIDRole).toString()))
                shown.select(index, index);
        }
    }
    list_->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void LaneColumn::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selectLane();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void LaneColumn::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = selection_->selectionColumn() == content_.column;
    const QPalette& pal = palette();
    painter.setBrush(pal.color(QPalette::Base));
    painter.setPen(QPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 2 : 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    QFrame::paintEvent(event);
}

} // namespace kelvo
