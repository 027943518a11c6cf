#include "app/shell/ReadableChrome.h"

#include "app/board/BoardColors.h"
#include "app/board/ReadableDimEffect.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>

namespace kelvo::readableChrome {

QPalette mended(const QPalette& palette)
{
    QPalette result = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor highlighted = palette.color(group, QPalette::HighlightedText);
        const QColor highlight = palette.color(group, QPalette::Highlight);
        // The highlight moves away from its text (darker under white words), keeping its hue.
        if (ReadableDimEffect::contrast(highlight, highlighted) < ReadableDimEffect::drawnText)
            result.setColor(group, QPalette::Highlight,
                            boardColors::readableOn(highlight, highlighted, ReadableDimEffect::drawnText));
        // A placeholder colour is often the text colour half transparent: it is laid over the base
        // to be measured, and kept opaque from then on.
        const QColor placeholder = palette.color(group, QPalette::PlaceholderText);
        const QColor shown = boardColors::readableTextOn(placeholder, palette.color(group, QPalette::Base));
        if (shown != placeholder)
            result.setColor(group, QPalette::PlaceholderText, shown);
    }
    return result;
}

QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setHintingPreference(QGuiApplication::font().hintingPreference());
    return font;
}

namespace {

// Mends the application's palette each time it changes. The palette is set anew from the next
// turn of the event loop, not from inside the change being delivered; mending a mended palette
// changes nothing, so it ends there.
class PaletteMender : public QObject {
public:
    explicit PaletteMender(QObject* parent) : QObject(parent) { mend(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            QMetaObject::invokeMethod(this, &PaletteMender::mend, Qt::QueuedConnection);
        return false;
    }

private:
    void mend()
    {
        const QPalette current = QApplication::palette();
        const QPalette readable = mended(current);
        if (readable != current)
            QApplication::setPalette(readable);
    }
};

} // namespace

void ensure()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
    auto* mender = new PaletteMender(qApp);
    qApp->installEventFilter(mender);
    installed = mender;
}

} // namespace kelvo::readableChrome
