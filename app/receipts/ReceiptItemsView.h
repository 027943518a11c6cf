#pragma once

#include "app/receipts/ReceiptItems.h"

#include <QWidget>

#include <functional>
#include <set>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kelvo {

// A disclosure triangle with its label; the content is built the first time the group opens, so
// a long list of collapsed groups costs one button each.
class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& label, std::function<QWidget*(QWidget* parent)> buildContent, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString label() const;
    void setLabel(const QString& label);
    QToolButton* toggleButton() const { return toggle_; }
    // Null until the group has been opened once.
    QWidget* content() const { return content_; }

signals:
    void expandedChanged(bool expanded);

private:
    QToolButton* toggle_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::function<QWidget*(QWidget*)> build_;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
};

// Lays out receipt rows: selectable plain-text labels in the row's font and colour, commit-link
// lines through the commit-link view, and disclosure groups. Setting equal rows again does nothing;
// new rows keep open the groups of the same label.
class ReceiptItemsView : public QWidget {
    Q_OBJECT

public:
    explicit ReceiptItemsView(QWidget* parent = nullptr, int spacing = 6);

    void setItems(const ReceiptItems& items);
    const ReceiptItems& items() const { return items_; }

    // The rows as shown now, in order: group labels, and the rows of the groups that are open.
    std::vector<ReceiptLine> shownLines() const;
    QStringList shownTexts() const;
    QList<DisclosureGroup*> groups() const;

    static QFont styleFont(ReceiptLine::Style style, const QFont& base);
    static QColor toneColor(ReceiptLine::Tone tone, const QPalette& palette);
    // A selectable plain-text label of one row; the receipt views' own lines use it too.
    static QLabel* makeLabel(const ReceiptLine& line, QWidget* parent);
    static void restyle(QLabel* label, const ReceiptLine& line);

private:
    void rebuild();
    QWidget* buildRows(const ReceiptItems& items, QWidget* parent);

    ReceiptItems items_;
    int spacing_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
    std::set<QString> openGroups_;
};

} // namespace kelvo
