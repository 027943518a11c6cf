#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

namespace kelvo {

// A window-modal alert whose buttons stand exactly in the order given, on every platform style
// (a message box would reorder them by role).
class OrderedAlert : public QDialog {
    Q_OBJECT

public:
    OrderedAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* parent);

    void setMessage(const QString& message);
    QString title() const;
    QString message() const;
    QList<QPushButton*> buttons() const { return buttons_; }
    QPushButton* button(int index) const { return buttons_.value(index); }

signals:
    // A button after the first pressed, by its position; the alert closes first. The first
    // button, Escape and closing the window reject the alert (rejected()).
    void buttonPressed(int index);

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QList<QPushButton*> buttons_;
};

} // namespace kelvo
