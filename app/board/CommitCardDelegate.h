#pragma once

#include "app/board/CommitCardContent.h"
#include "app/links/PaintedCommitLinks.h"
#include "app/viewmodel/ColumnID.h"

#include "ZUVer/links/CommitLinkRule.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

namespace kelvo {

class Preferences;
class SelectionStore;

// Paints one commit card per row of a commit list, with no widget per row.
//
// Model roles read: CommitCardDelegate::ItemRole, a CommitCardItem (QVariant::fromValue) holding the
// commit, the bookmark names the card leaves out, the divergent flag, the pull request of the badge
// slot and the changed files (absent: a loading line while showsFiles is on). Nothing else.
//
// Rows, top to bottom: one line per bookmark label; the summary with the commit's time at the end;
// the short change ID, the author and the badges (conflict, working copy, divergent, pull request,
// and the lock of an immutable commit at the trailing edge); the changed files when asked for. The
// background is the selection tint: the accent at 0.15 opacity while the window's selection holds
// the commit in this delegate's column. The delegate does not watch the store: the view repaints
// its viewport when the selection changes (the bookmark column does). Tooltips come from helpEvent and
// are always shown as plain text.
//
// Issue references in the summary are drawn as links, by the user's commit-link rules and the
// repository set on the window (CommitDescriptionText::setCommitLinkRepository). They are found off
// the GUI thread; a view that painted a summary before its links were known is repainted when they
// are. linkAt() tells the view which link a click hits.
class CommitCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    CommitCardDelegate(SelectionStore* selection, ColumnID column, QObject* parent = nullptr);

    const ColumnID& columnID() const { return column_; }
    void setColumnID(const ColumnID& column) { column_ = column; }
    // The clock the time labels measure ages against; the system clock unless a test sets one.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tooltip of whatever the card draws at `point` (view coordinates); empty over nothing.
    QString tooltipAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    // Whether `point` lies on the card's conflict badge (the red warning of a conflicted commit).
    bool isConflictBadgeAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    // The link drawn at `point`, if any.
    std::optional<CommitLinkMatch> linkAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                          const QPoint& point) const;

    // The store holding the link rules (the process-wide one unless a test gives another).
    void setPreferences(Preferences* preferences);
    // Waits (processing events) until no link search runs. For tests.
    bool waitForLinks(int timeoutMs = 5000);

private:
    QDateTime now() const;
    // The links of a summary as far as they are known; starts a search for an unknown one.
    QList<CommitLinkMatch> linksFor(const QString& summary, const QWidget* view) const;

    // Heights already worked out, by commit: a column lays all its rows out again whenever one of
    // them changes, and the list asks each row it paints for its size once more, while the cards
    // are as they were. A height is taken again only for an equal card in the same font, palette and
    // locale, while its time label keeps its form (time of day or date). Every row of a card is one
    // line, elided to the card's width, so the height holds for any width: the list measures a
    // column's first rows before the column has its final width, and its later rows after.
    struct Measured {
        CommitCardItem item;
        QFont font;
        qint64 palette = 0;
        QLocale locale;
        std::optional<QDateTime> date;
        bool showsTimeOfDay = false;
        int height = 0;
    };
    mutable QHash<QString, Measured> measured_;

    QPointer<SelectionStore> selection_;
    ColumnID column_;
    std::function<QDateTime()> clock_;
    PaintedCommitLinks* links_ = new PaintedCommitLinks(this);
};

} // namespace kelvo
