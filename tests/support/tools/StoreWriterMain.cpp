// Writes to one of the persistence stores from a process of its own, for the tests that show two
// Kelvo processes updating one file at once:
//   kelvo-test-store-writer <preferences|recent|frames|bookmarks|prcache> <file> <tag> <count>
// Each of the <count> updates adds its own entry named "<tag>-<n>". Exits with 1 and a line on
// standard error when an update fails.
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/PRCacheStore.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"
#include "ZUVer/persistence/WindowFramesStore.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace kelvo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: kelvo-test-store-writer <kind> <file> <tag> <count>\n");
        return 2;
    }
    const QString kind = args[1];
    const QString file = args[2];
    const QString tag = args[3];
    const int count = args[4].toInt();
    try {
        Preferences preferences(file);
        RecentReposStore recent(preferences, QStringLiteral("recent"), 100000);
        BookmarkSettingsStore bookmarks(QFileInfo(file).absolutePath(), QFileInfo(file).absolutePath());
        if (kind == QLatin1String("prcache")) {
            PRCacheStore cache = PRCacheStore::openDatabase(file);
            for (int n = 0; n < count; ++n) {
                const QString name = tag + QLatin1Char('-') + QString::number(n);
                cache.set({name, std::nullopt, {double(n)}}, name);
            }
            return 0;
        }
        for (int n = 0; n < count; ++n) {
            const QString name = tag + QLatin1Char('-') + QString::number(n);
            if (kind == QLatin1String("preferences")) {
                if (!preferences.setValue(name, n))
                    throw PersistenceError(preferences.lastError());
            } else if (kind == QLatin1String("recent")) {
                recent.record(name);
            } else if (kind == QLatin1String("frames")) {
                WindowFramesStore::save(QRectF(n, n, 10, 10), name, preferences);
            } else if (kind == QLatin1String("bookmarks")) {
                BookmarkSettings settings;
                settings.tags = QStringList{name};
                bookmarks.set(settings, name);
            } else {
                std::fprintf(stderr, "unknown kind\n");
                return 2;
            }
        }
    } catch (const PersistenceError& error) {
        std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
