#pragma once

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace kelvo {

// Edits one commit's description. The text goes out exactly as typed, line breaks and a leading
// "-" included.
class DescribeCommitSheet : public QDialog {
    Q_OBJECT

public:
    // `startMessage` is what the editor starts with: the description, or a refused edit kept for
    // this commit.
    DescribeCommitSheet(const QString& changeID, const QString& currentMessage, const QString& startMessage,
                        bool isImmutable, std::function<void(const QString&)> onSave, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* immutableFlag() const { return flag_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString currentMessage_;
    std::function<void(const QString&)> onSave_;
    QPlainTextEdit* editor_;
    QPushButton* save_;
    QWidget* flag_ = nullptr;
};

} // namespace kelvo
