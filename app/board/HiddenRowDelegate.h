#pragma once

#include "app/links/PaintedCommitLinks.h"

#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace kelvo {

// What one row of the hidden column shows: an entry (two lines: its tip's summary and time, then
// the pin button, author, board status and name chip) or one commit of an expanded entry.
struct HiddenRowLook {
    enum class Dot { outline, red, orange, primary };
    enum class Chip { blue, green, gray };
    enum class Summary { text, none, noDescription };

    bool isCommit = false;
    QString name;
    // Entry rows.
    bool isMulti = false;
    bool isExpanded = false;
    Dot dot = Dot::outline;
    Chip chip = Chip::blue;
    QString chipHelp;
    QString pinHelp;
    QString badge;
    QString author;
    QString authorHelp;
    bool isAuthorPlaceholder = false;
    QString time;
    QString timeHelp;
    // Both kinds.
    Summary summaryKind = Summary::text;
    QString summary;
    QString shortChangeID; // commit rows
    bool isSelected = false;
    bool isCursor = false;
    bool isRenaming = false; // entry rows: the rename field takes the badge's and the chip's place

    bool operator==(const HiddenRowLook&) const = default;

    static inline const QString noDescription = QStringLiteral("(no description set)");
    static inline const QString noTip = QStringLiteral("\u2014");
};

// Where the three items of an entry row's second line go: the author, the board-status badge (when
// there is one) and the name chip. The first of two layouts that fits the width is taken, by width
// alone: every item at its own width, leading-aligned; else the author takes what is left after the
// badge and the chip and is the one that is cut short (the chip only when even that is not enough).
struct HiddenMetadataLayout {
    bool intrinsic = true;
    QRect author;
    QRect badge; // empty without a badge
    QRect chip;

    static HiddenMetadataLayout make(const QRect& line, int authorWidth, int badgeWidth, int chipWidth);
    bool operator==(const HiddenMetadataLayout&) const = default;
};

// Paints the rows of the hidden column from their HiddenRowLook (item data role `lookRole`). Every
// row has the same height, so a list of thousands of entries is laid out without measuring them.
// Summaries show their issue references as links, by the user's commit-link rules and the
// repository set around the view; linkAt() tells the view which link a point is over.
class HiddenRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int lookRole = Qt::UserRole + 40;
    static constexpr int renameFieldWidth = 140;

    explicit HiddenRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The rename field (the only widget a row holds) goes on the second line of its entry row.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The geometry of a row drawn in the list's font.
    static int rowHeight(const QFont& font);
    // Where the disclosure triangle and the pin button of an entry row lie, within the row.
    static QRect disclosureRect(const QRect& row);
    static QRect pinRect(const QRect& row, const QFont& font);
    // Where the second line's items lie; empty rects for a commit row, and for the badge and the
    // chip while the entry is renamed.
    static HiddenMetadataLayout metadataLayout(const QRect& row, const QFont& font, const HiddenRowLook& look);
    static QRect chipRect(const QRect& row, const QFont& font, const HiddenRowLook& look);
    static QRect badgeRect(const QRect& row, const QFont& font, const HiddenRowLook& look);
    static QRect renameRect(const QRect& row, const QFont& font);
    // Where the summary and, on an entry row, the time are drawn.
    static QRect summaryRect(const QRect& row, const QFont& font, const HiddenRowLook& look);
    static QRect timeRect(const QRect& row, const QFont& font, const HiddenRowLook& look);
    // The help text of whatever the row draws at `point`, links included; empty over nothing.
    QString helpAt(const QRect& row, const QFont& font, const HiddenRowLook& look, const QPoint& point,
                   const QWidget* view) const;

    // The link drawn at `point` in a row drawn at `row` in `view`, if any.
    std::optional<CommitLinkMatch> linkAt(const QRect& row, const QFont& font, const HiddenRowLook& look,
                                          const QPoint& point, const QWidget* view) const;
    // The store holding the link rules (the process-wide one unless a test gives another).
    void setPreferences(Preferences* preferences) { links_->setPreferences(preferences); }
    // Waits (processing events) until no link search runs. For tests.
    bool waitForLinks(int timeoutMs = 5000) { return links_->waitForLinks(timeoutMs); }

    static QFont captionFont(const QFont& base);
    static QFont caption2Font(const QFont& base);

private:
    struct SummaryPlace {
        QRect rect;
        QFont font;
        QString text;
    };
    // Where a row's summary is drawn, in which font, and what it reads.
    static SummaryPlace summaryPlace(const QRect& row, const QFont& font, const HiddenRowLook& look);
    LinkedLine summaryLine(const SummaryPlace& place, const HiddenRowLook& look, const QWidget* view) const;

    PaintedCommitLinks* links_ = nullptr;
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::HiddenRowLook)
