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
#include <memory>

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
    // The height of a card showing `item` in `font`, as sizeHint() gives it.
    int height(const CommitCardItem& item, const QFont& font) const;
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

public:
    // The height of each kind of line of a card in one font. Every line of a card is one line high,
    // elided to the card's width, so a card's height is these added up for the lines it has: the
    // list asks for the size of every row of a column, and laying the texts of each card out only to
    // learn that would be most of the work of a board's first drawing.
    struct LineHeights {
        QFont font;
        double label = 0;
        double summary = 0;
        double identity = 0;
        double file = 0;
    };

    // The fonts of a card's lines for one base font, their line heights, and the widths and
    // elisions of the texts drawn in them.
    struct Measures;

    ~CommitCardDelegate() override;

private:
    Measures& measures(const QFont& font) const;
    // The measures of the last font asked for: every card of a column shares it. Measuring a text
    // means shaping it, most of the cost of drawing a card; a column draws the same authors and
    // ages on many cards and draws all its cards again whenever one of them changes.
    mutable std::unique_ptr<Measures> measures_;

    QPointer<SelectionStore> selection_;
    ColumnID column_;
    std::function<QDateTime()> clock_;
    PaintedCommitLinks* links_ = new PaintedCommitLinks(this);
};

} // namespace kelvo
