#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// No window exists yet: say so plainly, naming every repository that was asked for, and fail, so
// that `make run REPO=...` never looks as if it had opened something.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList repositories = QCoreApplication::arguments().mid(1);
    if (repositories.isEmpty())
        std::fputs("Kelvo: there is no application window yet; nothing was started.\n", stderr);
    for (const QString& path : repositories) {
        const QByteArray line =
            QStringLiteral("Kelvo: there is no repository window yet, so %1 was not opened.\n").arg(path).toLocal8Bit();
        std::fputs(line.constData(), stderr);
    }
    return 1;
}
