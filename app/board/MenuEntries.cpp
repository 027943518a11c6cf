#include "app/board/MenuEntries.h"

#include "app/shell/PlainText.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace kelvo::menus {

QString literalActionText(const QString& text)
{
    return literalButtonText(text);
}

void activateFirstItemOnShow(QMenu* menu)
{
    QObject::connect(
        menu, &QMenu::aboutToShow, menu,
        [menu] {
            // After the menu is on screen: showing it resets the active item. Down on a menu without
            // one takes its first enabled item, skipping separators, without opening a submenu.
            QTimer::singleShot(0, menu, [menu] {
                if (!menu->isVisible() || menu->activeAction())
                    return;
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &down);
            });
        },
        Qt::SingleShotConnection);
}

} // namespace kelvo::menus
