#pragma once

#include "app/viewmodel/ColumnID.h"

#include "ZUVer/records/JJRecords.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QList>

class QLabel;
class QListView;

namespace kelvo {

class SelectionStore;

// The commits of one lane, tip first, for a column's list.
class LaneCommitModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ChangeIDRole = Qt::UserRole + 1, CommitIDRole };

    using QAbstractListModel::QAbstractListModel;
    void setCommits(const QList<JJCommit>& commits);
    const QList<JJCommit>& commits() const { return commits_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<JJCommit> commits_;
};

// A plain column of the board: a header with the lane's name and a list of its commits. Clicking
// the header selects the lane, clicking a commit selects it (Shift and Ctrl extend the selection).
// Rows are painted by the list, never a widget each.
class LaneColumn : public QFrame {
    Q_OBJECT

public:
    static constexpr int columnWidth = 280;

    struct Content {
        ColumnID column;
        // The header's title and its smaller second line.
        QString title;
        QString subtitle;
        // The name a header click selects; none for lanes that are not a bookmark.
        std::optional<QString> bookmarkName;
        QList<JJCommit> commits;
        bool operator==(const Content&) const = default;
    };

    LaneColumn(SelectionStore* selection, QWidget* parent = nullptr);

    // Only a content that differs touches the list.
    void setContent(const Content& content);
    const Content& content() const { return content_; }
    QListView* list() const { return list_; }
    QString title() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void selectLane();
    void syncSelection();
    QStringList visibleChangeIDs() const;

    SelectionStore* selection_;
    Content content_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QListView* list_ = nullptr;
    LaneCommitModel* model_ = nullptr;
    bool syncing_ = false;
};

} // namespace kelvo
