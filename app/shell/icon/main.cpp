// Writes Kelvo's icon as PNG files for the desktop's icon theme: kelvo-icon <folder> <size>...
// makes <folder>/<size>x<size>/apps/kelvo.png for each size.
#include "app/shell/AppIcon.h"

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: kelvo-icon <folder> <size>...\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        const QString directory = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (size <= 0 || !QDir().mkpath(directory)
            || !kelvo::AppIcon::render(size).save(directory + QStringLiteral("/kelvo.png"), "PNG")) {
            std::fprintf(stderr, "kelvo-icon: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
