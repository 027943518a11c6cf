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

    // What the rebase's own checks say about one target: the commits it moves, or why it refuses.
    struct Verdict {
        std::optional<qsizetype> commitCount;
        std::optional<QString> refusal;
        // What moves along with the bookmark's own commits, as the children line names it.
        std::optional<QStringList> children = std::nullopt;

        bool operator==(const Verdict&) const = default;
    };
    // Asks for the verdict of a chosen target; the answer comes back through setVerdict(). While a
    // checker is set, "Rebase" waits for the verdict of the chosen target and stays off when it
    // refuses, so that the preview never promises what the rebase would then refuse. The bookmark's
    // current parent is checked too, before anything is chosen: what moves along with the bookmark
    // does not depend on where it goes, and the preview says it from the start.
    void setChecker(std::function<void(const QString& target)> check);
    void setVerdict(const QString& target, const Verdict& verdict);
    static inline const QString checkingLine = QStringLiteral("Checking what moves\u2026");

    static QString commitCountLine(qsizetype count);
    static QString childrenLine(const QString& bookmarkName, const QStringList& children);

    QAbstractButton* targetRow(const QString& target) const;
    QStringList targets() const { return targets_; }
    std::optional<QString> currentRowTarget() const;
    const std::optional<QString>& selectedTarget() const { return selected_; }
    QPushButton* rebaseButton() const { return rebase_; }
    QString previewText() const;
    // The refusal of the chosen target, in full; empty when there is none.
    QString refusalText() const;

private:
    void select(const QString& target);
    void updatePreview();
    void buildRows(const QStringList& availableTargets);
    // Asks for the verdicts the preview needs now: the chosen target's and the current parent's.
    void checkShown();

    QString bookmarkName_;
    QStringList targets_;
    std::optional<QString> currentParent_;
    std::optional<QString> selected_;
    std::function<void(const QString&)> onRebase_;
    std::map<QString, QAbstractButton*> rows_;
    QVBoxLayout* list_;
    QLabel* countLine_;
    QLabel* childrenLine_;
    QLabel* refusalLine_;
    qsizetype commitCount_ = 0;
    QStringList movingChildren_;
    std::function<void(const QString&)> check_;
    std::map<QString, Verdict> verdicts_;
    QPushButton* rebase_;
};

} // namespace kelvo
