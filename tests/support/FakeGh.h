#pragma once

#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kelvo::test {

// Puts a fake `gh` first on PATH while it lives. It answers from a fixture: the first response
// whose `args` are a prefix of the call's arguments wins; a call that matches none exits 1 with
// "fake gh: no fixture for: <args>". Every call's arguments are recorded.
class FakeGh {
public:
    FakeGh();
    ~FakeGh();

    void respond(const QStringList& argsPrefix, const QByteArray& out, int exitCode = 0,
                 const QByteArray& err = {});
    std::vector<QStringList> invocations() const;
    QString directory() const { return dir_.path(); }

private:
    void writeFixture() const;

    QTemporaryDir dir_;
    QJsonArray responses_;
    QByteArray savedFixture_;
    QByteArray savedLog_;
    std::unique_ptr<PathPrepend> path_;
};

} // namespace kelvo::test
