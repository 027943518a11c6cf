#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

// Moves one bookmark's commits onto a new parent: "trunk()" or one of the targets, in the order
// given. The row the bookmark stands on now is marked "current" and choosing it never enables
// "Rebase"; the preview says how many commits move and which bookmarks move along.
class RebaseBookmarkSheet : public QDialog {
    Q_OBJECT

public:
    RebaseBookmarkSheet(const QString& bookmarkName, const QStringList& availableTargets, qsizetype commitCount,
                        const std::optional<QString>& currentParent, const QStringList& movingChildren,
                        std::function<void(const QString&)> onRebase, QWidget* parent = nullptr);

    // The repository moved while the sheet is up: new targets, count, parent and children. The
    // choice stays while its row is still offered.
    void setInputs(const QStringList& availableTargets, qsizetype commitCount,
                   const std::optional<QString>& currentParent, const QStringList& movingChildren);

    static QString commitCountLine(qsizetype count);
    static QString childrenLine(const QString& bookmarkName, const QStringList& children);

    QAbstractButton* targetRow(const QString& target) const;
    QStringList targets() const { return targets_; }
    std::optional<QString> currentRowTarget() const;
    const std::optional<QString>& selectedTarget() const { return selected_; }
    QPushButton* rebaseButton() const { return rebase_; }
    QString previewText() const;

private:
    void select(const QString& target);
    void buildRows(const QStringList& availableTargets);

    QString bookmarkName_;
    QStringList targets_;
    std::optional<QString> currentParent_;
    std::optional<QString> selected_;
    std::function<void(const QString&)> onRebase_;
    std::map<QString, QAbstractButton*> rows_;
    QVBoxLayout* list_;
    QLabel* countLine_;
    QLabel* childrenLine_;
    QPushButton* rebase_;
};

} // namespace kelvo
