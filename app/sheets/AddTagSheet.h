#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kelvo {

// The sheet in which the user types one new tag for one bookmark. It shows the bookmark's current
// tags and hands the new one, trimmed, to its presenter; it changes no settings itself.
class AddTagSheet : public QDialog {
    Q_OBJECT

public:
    AddTagSheet(const QString& bookmarkName, const QStringList& existingTags,
                std::function<void(const QString& tag)> onAdd, QWidget* parent = nullptr);

    // White space and line breaks removed from both ends.
    static QString trimmedTag(const QString& typed);

    QLineEdit* tagField() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The tags shown as pills, in their order; none without a pill row.
    QStringList shownTags() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    std::function<void(const QString&)> onAdd_;
    QLineEdit* field_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* current_ = nullptr;
};

} // namespace kelvo
