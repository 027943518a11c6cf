// Runs one command through a repository session, as a window sends it, and prints what the
// session answered: a process of its own, so that a test can kill it in the middle of the command.
//   kelvo-test-session-command <workspace root> undo
//   kelvo-test-session-command <workspace root> restore <operation ID> <reviewed operation ID>
//   kelvo-test-session-command <workspace root> finish <journal ID>
//   kelvo-test-session-command <workspace root> rebase <destination commit> <commit>...
//   kelvo-test-session-command <workspace root> start
// (`start`: only the session's start, then what it said, one line each.)
#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kelvo;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3)
        return 2;
    const QString root = args.at(1);
    const QString what = args.at(2);
    std::optional<RepoCommand> command;
    if (what == u"undo") {
        command = RepoCommand::Undo{};
    } else if (what == u"restore" && args.size() == 5) {
        JJOp op;
        op.opID = args.at(3);
        command = RepoCommand::RestoreToOp{op, args.at(4)};
    } else if (what == u"finish" && args.size() == 4) {
        command = RepoCommand::FinishInterruptedUndo{args.at(3)};
    } else if (what == u"rebase" && args.size() >= 5) {
        command = RepoCommand::RebaseCommits{args.mid(4), args.at(3)};
    }
    if (what == u"start" && args.size() == 3) {
        try {
            RepoSession session(root);
            session.bootstrap();
            QStringList said = session.startNotices();
            for (const TypedWorkCarry::Interrupted& left : session.interruptedRewrites())
                said << left.text;
            for (const QString& line : said)
                std::printf("%s\n", line.toUtf8().constData());
            session.finishTasks();
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", userMessage(error).toUtf8().constData());
            return 1;
        }
    }
    if (!command)
        return 2;
    try {
        RepoSession session(root);
        session.bootstrap();
        const RepoCommandResult result = session.execute(*command);
        if (const auto* toast = result.as<RepoCommandResult::Toast>())
            std::printf("%s\n", toast->text.toUtf8().constData());
        session.finishTasks();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", userMessage(error).toUtf8().constData());
        return 1;
    }
}
