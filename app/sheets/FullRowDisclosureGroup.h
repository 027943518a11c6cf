#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace kelvo {

// A label row that shows or hides the content below it. The standard style is the toolkit's
// small disclosure triangle beside the label. The full-row style makes the whole padded row the
// button, including the blank space after the label, highlights it faintly under the pointer and
// tells assistive technologies "Expanded" or "Collapsed" with the hint "Show or hide stack
// commits". While collapsed the content is hidden and takes no space.
class FullRowDisclosureGroup : public QWidget {
    Q_OBJECT

public:
    enum class Style { standard, fullRow };

    // The group takes `label` and `content` over; `content` may be set later.
    FullRowDisclosureGroup(QWidget* label, QWidget* content, Style style = Style::standard, QWidget* parent = nullptr);
    // A group whose label is a plain text.
    FullRowDisclosureGroup(const QString& label, QWidget* content, Style style = Style::standard, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!expanded_); }
    Style style() const { return style_; }
    QAbstractButton* header() const { return header_; }
    QWidget* content() const { return content_; }
    QWidget* labelWidget() const { return label_; }
    // The accessible value of the header: "Expanded" or "Collapsed".
    QString accessibleValue() const;
    static QString fullRowHint();

signals:
    void expandedChanged(bool expanded);

private:
    Style style_;
    bool expanded_ = false;
    QWidget* label_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* header_ = nullptr;
    QWidget* contentHolder_ = nullptr;
};

} // namespace kelvo
