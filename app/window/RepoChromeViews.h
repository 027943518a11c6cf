#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kelvo {

// The board's last column: a dashed outline the board's height, with "+ bookmark" at its top. A click
// runs the action its owner gives.
class NewBookmarkPlaceholderColumn : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int columnWidth = 260;
    static constexpr int cardHeight = 120;
    static inline const QString labelText = QStringLiteral("+ bookmark");
    static inline const QString helpText = QStringLiteral("Create a new bookmark");

    explicit NewBookmarkPlaceholderColumn(std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The card at the top: the part that looks like a button and the only part that is one. The
    // dashed outline below it only marks the board's last place.
    QRect cardRect() const { return {0, 0, width(), cardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;

private:
    bool cardHovered_ = false;
};

// The repository's name beside a stack symbol; a click on the name copies the repository's path.
class RepositoryIdentityLabel : public QWidget {
    Q_OBJECT

public:
    static inline const QString copyHelp = QStringLiteral("Copy repository path");
    static inline const QString noRepository = QStringLiteral("Repository");

    explicit RepositoryIdentityLabel(QWidget* parent = nullptr);
    // The name shown is the path's last component, or "Repository" without a path; without one the
    // click is off.
    void setPath(const std::optional<QString>& path);
    QString repositoryName() const;
    QPushButton* nameButton() const { return name_; }

private:
    void copyPath();

    std::optional<QString> path_;
    QLabel* icon_ = nullptr;
    QPushButton* name_ = nullptr;
};

} // namespace kelvo
