#pragma once

#include "app/viewmodel/ColumnID.h"

#include "ZUVer/records/JJRecords.h"

#include <QFrame>
#include <QList>

class QLabel;
class QListView;

namespace kelvo {

class CommitCardDelegate;
class CommitCardListModel;
class SelectionStore;

// A plain column of the board: a header with the lane's name and a list of its commits. Clicking
// the header selects the lane, clicking a commit selects it (Shift and Ctrl extend the selection).
// Rows are commit cards painted by one delegate, never a widget each.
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
    QStringList visibleChangeIDs() const;

    SelectionStore* selection_;
    Content content_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QListView* list_ = nullptr;
    CommitCardListModel* model_ = nullptr;
    CommitCardDelegate* delegate_ = nullptr;
};

} // namespace kelvo
