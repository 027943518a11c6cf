#pragma once

#include "app/board/DropRules.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDropEvent;

namespace kelvo {

// Connects a widget's drag events to the board's drop rules. The delegate under the pointer
// decides; a drag that carries none of the board's types for this repository (text, files, an item
// from another window) is refused at once. A board drag the target refuses gets the forbidden
// cursor and, beside it, the target's reason. For a list, install it on the viewport and answer a
// delegate per position. Delegates are shared so that a drop callback that rebuilds the rows
// cannot free the delegate that is calling it.
class DropTarget : public QObject {
    Q_OBJECT

public:
    using DelegateAt = std::function<std::shared_ptr<DropDelegate>(const QPoint& position)>;

    DropTarget(QWidget* widget, QString repositoryRoot, DelegateAt delegateAt);
    DropTarget(QWidget* widget, QString repositoryRoot, std::shared_ptr<DropDelegate> delegate);

    // Shows `text` beside the pointer, at `position` of `widget`; each call with the pointer
    // elsewhere moves it there, so it follows the pointer as long as the caller repeats it. Empty
    // text hides it.
    static void showAtPointer(QWidget* widget, const QPoint& position, const QString& text);

    void setRepositoryRoot(const QString& root) { repositoryRoot_ = root; }
    const QString& repositoryRoot() const { return repositoryRoot_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(QDropEvent* event, const DropInfo& info);
    void leave(const DropInfo& info);
    // Shows why the target under the pointer refuses the drag (empty: hides it again).
    void showRefusal(const QPoint& position, const QString& reason);

    QPointer<QWidget> widget_;
    QString repositoryRoot_;
    DelegateAt delegateAt_;
    std::shared_ptr<DropDelegate> hovered_;
    bool showsRefusal_ = false;
};

} // namespace kelvo
