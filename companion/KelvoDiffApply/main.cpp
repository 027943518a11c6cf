// KelvoDiffApply: the diff editor that Kelvo hands to jj to keep chosen hunks.
//
//   KelvoDiffApply <selection.json> <left directory> <right directory>
//
// jj starts it (through the session's bridge.sh) with the two sides of a change and takes the
// right directory back when it exits with status 0. Any refusal exits with status 1 and leaves
// both directories untouched, and jj then changes nothing.
#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/diffeditor/HunkApplier.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kelvo;

namespace {

int fail(const QString& message)
{
    const QByteArray line = "KelvoDiffApply: " + message.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(
            "expected three arguments: the selection file, the left directory and the right directory.");

    QFile selectionFile(args[1]);
    if (!selectionFile.open(QIODevice::ReadOnly))
        return fail("could not read the selection file " + args[1] + ": " + selectionFile.errorString());
    try {
        const auto selection = DiffEditorProtocol::HunkSelection::fromJson(selectionFile.readAll());
        DiffEditorProtocol::applySelection(selection, args[2], args[3]);
    } catch (const DiffEditorProtocol::Error& error) {
        return fail(error.message());
    }
    return 0;
}
