#pragma once

#include "ZUVer/model/OrphanWIP.h"

#include <QDialog>
#include <QSet>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kelvo {

class CommitDescriptionText;

// "Name one-off branch": gives a bookmark name to one-off work. It refuses an empty name and any
// name a bookmark of the repository already has, and hands the trimmed name to its presenter,
// which creates the bookmark after the sheet has closed.
class PromoteOneOffSheet : public QDialog {
    Q_OBJECT

public:
    PromoteOneOffSheet(const OrphanWIP& wip, const QSet<QString>& existingNames,
                       std::function<void(const QString& name)> onCreate, QWidget* parent = nullptr);

    // The first line of a description, without the spaces and tabs around it.
    static QString descriptionLine(const QString& description);
    // White space and line breaks removed from both ends.
    static QString trimmedName(const QString& typed);
    // Not empty once trimmed and no existing name's equal. Names compare whole and case-sensitively;
    // two Unicode spellings of one text (precomposed or combining accents) are the same name, as
    // they look the same in every list.
    static bool isValidName(const QString& typed, const QSet<QString>& existingNames);

    bool isValid() const;
    QLineEdit* nameField() const { return field_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    CommitDescriptionText* descriptionView() const { return description_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    QSet<QString> existingNames_;
    std::function<void(const QString&)> onCreate_;
    CommitDescriptionText* description_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
    bool submitted_ = false;
};

} // namespace kelvo
