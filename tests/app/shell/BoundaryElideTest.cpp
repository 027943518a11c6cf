// Cutting a text to a width: whole where it fits, at a word or name boundary where one is near.
#include "app/shell/BoundaryElide.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

using namespace kelvo;

TEST(BoundaryElide, CutsOnlyWithoutRoomAndThereAtAWordOrNamePart)
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString older = QStringLiteral("Local stacks have an older base");
    const QString branch = QStringLiteral("feature/reconciliation-ledger-normalization");
    const auto upTo = [&](const QString& start) { return metrics.horizontalAdvance(start + QChar(0x2026)) + 1; };
    struct Case {
        const char* what;
        QString text;
        int width;
        Qt::TextElideMode mode;
        QString shown;
    };
    const Case cases[] = {
        {"room: whole", older, metrics.horizontalAdvance(older), Qt::ElideRight, older},
        {"a word's end", older, upTo(QStringLiteral("Local stacks have an older b")), Qt::ElideRight,
         QStringLiteral("Local stacks have an older\u2026")},
        {"no boundary near: anywhere", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), upTo(QStringLiteral("abcdefghij")),
         Qt::ElideRight, QStringLiteral("abcdefghij\u2026")},
        {"a name's parts, middle", branch, metrics.horizontalAdvance(QStringLiteral("feature/rec\u2026ormalization")) + 1,
         Qt::ElideMiddle, QStringLiteral("feature/\u2026normalization")},
        {"short name with room", QStringLiteral("feat-a"), metrics.horizontalAdvance(QStringLiteral("feat-a")),
         Qt::ElideMiddle, QStringLiteral("feat-a")},
        // Where a plain middle cut keeps "Compositi": the word's end lies two letters on, and the
        // start carries on to it rather than leave a stray piece of a word.
        {"a word's end just past the cut, middle", QStringLiteral("Composition \u00b7 default"),
         metrics.horizontalAdvance(QStringLiteral("Compositi\u2026\u00b7 default")), Qt::ElideMiddle,
         QStringLiteral("Composition\u2026")},
    };
    for (const Case& c : cases) {
        const QString shown = elideAtBoundary(metrics, c.text, c.width, c.mode);
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << c.what;
    }
}
