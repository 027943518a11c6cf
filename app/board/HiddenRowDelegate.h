#pragma once

#include <QMetaType>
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
    bool isAuthorPlaceholder = false;
    QString time;
    // Both kinds.
    Summary summaryKind = Summary::text;
    QString summary;
    QString shortChangeID; // commit rows
    bool isSelected = false;
    bool isCursor = false;

    bool operator==(const HiddenRowLook&) const = default;

    static inline const QString noDescription = QStringLiteral("(no description set)");
    static inline const QString noTip = QStringLiteral("\u2014");
};

// Paints the rows of the hidden column from their HiddenRowLook (item data role `lookRole`). Every
// row has the same height, so a list of thousands of entries is laid out without measuring them.
class HiddenRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int lookRole = Qt::UserRole + 40;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The geometry of a row drawn in the list's font.
    static int rowHeight(const QFont& font);
    // Where the disclosure triangle and the pin button of an entry row lie, within the row.
    static QRect disclosureRect(const QRect& row);
    static QRect pinRect(const QRect& row, const QFont& font);
    // Where the name chip lies, for its help text; empty for a commit row.
    static QRect chipRect(const QRect& row, const QFont& font, const HiddenRowLook& look);

    static QFont captionFont(const QFont& base);
    static QFont caption2Font(const QFont& base);
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::HiddenRowLook)
