/*
 * Turns a folder named by the user into one canonical target. absolutePath() works on the text
 * alone; resolve() then follows links, which needs the path to exist, and looks for a repository
 * root before it settles for a plain folder.
 */
#include "app/shell/RepoPathResolver.h"

#include "feature/session/RepoPreview.h"

#include <QDir>
#include <QFileInfo>

namespace kelvo {

QString RepoPathResolver::absolutePath(const QString& text, const QString& baseDirectory)
{
    // Only "~" and "~/" are expanded: with the home folder "/home/u", "~/src" becomes
    // "/home/u/src", since mid(1) keeps the slash, while "~bob" stays a relative name.
    QString expanded = text;
    if (text == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (text.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + text.mid(1);
    if (expanded.isEmpty())
        expanded = baseDirectory;
    return QDir::cleanPath(QDir(baseDirectory).absoluteFilePath(expanded));
}

std::optional<RepoOpenTarget> RepoPathResolver::resolve(const QString& text, const QString& baseDirectory,
                                                        QString* error)
{
    const QString absolute = absolutePath(text, baseDirectory);
    // Links are followed before the walk upward: a link to a folder inside a repository has no
    // ".jj" above its own name, only above the folder it leads to.
    const QFileInfo info(absolute);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for anything that does not exist, a link with a missing target
    // included.
    if (canonical.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot open %1: no such directory").arg(absolute);
        return std::nullopt;
    }
    if (const std::optional<QString> root = RepoPreview::findRepoRoot(canonical))
        return RepoOpenTarget{*root, true};
    if (QFileInfo(canonical).isDir())
        return RepoOpenTarget{canonical, false};
    if (error)
        *error = QStringLiteral("cannot open %1: not a directory").arg(absolute);
    return std::nullopt;
}

bool RepoPathResolver::holdsRepository(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir() && QFileInfo::exists(path + QStringLiteral("/.jj"));
}

} // namespace kelvo
