// A stand-in for gh in tests: records its arguments to $KELVO_FAKE_GH_LOG and answers from the
// fixture file $KELVO_FAKE_GH_FIXTURE (see FakeGh.h).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

// Logs the call before looking for an answer, so calls without a matching response are recorded
// too.
int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QFile log(QString::fromLocal8Bit(qgetenv("KELVO_FAKE_GH_LOG")));
    if (log.open(QIODevice::Append)) {
        // Compact JSON escapes newlines inside arguments, which keeps each call on one line of the
        // log.
        log.write(QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(args)}}).toJson(QJsonDocument::Compact));
        log.write("\n");
    }

    QFile fixture(QString::fromLocal8Bit(qgetenv("KELVO_FAKE_GH_FIXTURE")));
    if (fixture.open(QIODevice::ReadOnly)) {
        const QJsonArray responses = QJsonDocument::fromJson(fixture.readAll()).object().value("responses").toArray();
        for (const QJsonValue& v : responses) {
            const QJsonObject r = v.toObject();
            QStringList prefix;
            for (const QJsonValue& a : r.value("args").toArray())
                prefix << a.toString();
            // The first response whose args begin the call wins: ["pr", "list"] answers "pr list
            // --limit 5". Specific entries must therefore precede general ones, and an entry
            // without args matches every call.
            if (prefix.size() > args.size() || args.mid(0, prefix.size()) != prefix)
                continue;
            const QByteArray out = r.value("stdout").toString().toUtf8();
            const QByteArray err = r.value("stderr").toString().toUtf8();
            std::fwrite(out.constData(), 1, out.size(), stdout);
            std::fwrite(err.constData(), 1, err.size(), stderr);
            // A response without an exitCode yields 0, so success need not be spelled out.
            return r.value("exitCode").toInt();
        }
    }
    // Also reached when the fixture file cannot be opened or holds no valid JSON.
    std::fprintf(stderr, "fake gh: no fixture for: %s\n", args.join(' ').toLocal8Bit().constData());
    return 1;
}
