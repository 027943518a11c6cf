#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvo {

// The form in which the user opens a GitHub pull request from one bookmark: title, body, base
// branch and draft, handed over in one callback exactly as typed.
class CreatePRSheet : public QDialog {
    Q_OBJECT

public:
    using OnCreate = std::function<void(const QString& title, const QString& body, const QString& base, bool draft)>;

    CreatePRSheet(const QString& bookmarkName, const QString& defaultTitle, const QString& defaultBase,
                  OnCreate onCreate, QWidget* parent = nullptr);

    // Puts back what the user typed in a presentation whose pull request was refused.
    void fillFromDraft(const QString& title, const QString& body);

    // Spaces and tabs (every horizontal space) removed from both ends; line breaks stay.
    static QString horizontallyTrimmed(const QString& text);
    // "Create" is offered unless the title or the base is blank; the body may be empty.
    static bool canCreate(const QString& title, const QString& base);

    QLineEdit* baseField() const { return base_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* bodyEditor() const { return body_; }
    QCheckBox* draftToggle() const { return draft_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateEnabled();
    void submit();

    OnCreate onCreate_;
    QLineEdit* base_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QCheckBox* draft_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
    bool submitted_ = false;
};

} // namespace kelvo
