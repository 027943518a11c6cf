#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kelvo {

// Asks for a new name of one bookmark. The name goes out exactly as typed: jj, not this form,
// decides what a bookmark may be called.
class RenameBookmarkSheet : public QDialog {
    Q_OBJECT

public:
    RenameBookmarkSheet(const QString& currentName, std::function<void(const QString&)> onRename,
                        QWidget* parent = nullptr);

    QLineEdit* nameField() const { return field_; }
    QPushButton* renameButton() const { return rename_; }

private:
    bool canRename() const;

    QString currentName_;
    std::function<void(const QString&)> onRename_;
    QLineEdit* field_;
    QPushButton* rename_;
};

} // namespace kelvo
