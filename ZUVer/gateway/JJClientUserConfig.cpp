// What of the user's own jj configuration changes what Kelvo's queries mean.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include <QDateTime>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace kelvo {

namespace {

// jj's own revset functions that Kelvo's queries name. A user alias of the same name replaces the
// function for every query, whatever its arguments: bookmarks() then reads the user's set, and
// bookmarks(exact:"x") fails. Aliases that jj means users to redefine (trunk(),
// immutable_heads()) are not here; mine() is read as jj evaluates it (see UserConfig).
const char* const ownRevsetFunctions[] = {
    "all",         "ancestors", "at_operation", "bookmarks",     "change_id",
    "children",    "coalesce",  "commit_id",    "descendants",   "description",
    "divergent",   "empty",     "heads",        "immutable",     "latest",
    "mutable",     "none",      "parents",      "present",       "remote_bookmarks",
    "root",        "roots",     "tracked_remote_bookmarks",      "visible_heads",
    "working_copies",
};
// jj's own template functions in Kelvo's templates, and those of the templates jj itself parses on
// every run (its operation and commit summaries, the graph's node), whatever -T says: an alias of
// one of them makes every jj run fail or print something else. Keywords are written as methods of
// `self`, which aliases cannot reach; these functions have no such form.
const char* const ownTemplateFunctions[] = {"json", "if", "config", "separate", "label", "concat", "surround",
                                            "stringify"};
// Names in Kelvo's templates that an alias without parameters replaces: `self`, which jj's own
// templates use too, and the parameters of Kelvo's lambdas, which are named so that no one aliases
// them by chance.
const char* const ownTemplateNames[] = {"self", "kelvo_parent", "kelvo_file"};

const QString revsetAliasPrefix = QStringLiteral("revset-aliases.");
const QString templateAliasPrefix = QStringLiteral("template-aliases.");

// An alias key as jj lists it, without the quotes a key with parentheses gets.
QString unquoted(const QString& key)
{
    if (key.size() >= 2 && (key.front() == u'"' || key.front() == u'\'') && key.back() == key.front())
        return key.mid(1, key.size() - 2);
    return key;
}

// The function name of an alias key as jj lists it ("\"json(x)\"" gives json), or none for an
// alias without parameters' parentheses.
std::optional<QString> aliasFunctionName(QString key)
{
    key = unquoted(key);
    const qsizetype open = key.indexOf(u'(');
    if (open <= 0)
        return std::nullopt;
    return key.left(open).trimmed();
}

bool isOneOf(const QString& name, const auto& names)
{
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == QLatin1String(n); });
}

// What makes a cached listing stale: the config files it came from (and their folders, where a
// new file would appear) changing, or another JJ_CONFIG.
QString configSignature(const QStringList& paths)
{
    QString signature = qEnvironmentVariable("JJ_CONFIG") + u'\n';
    QStringList seen;
    for (const QString& path : paths) {
        for (const QString& entry : {path, QFileInfo(path).absolutePath()}) {
            if (seen.contains(entry))
                continue;
            seen << entry;
            const QFileInfo info(entry);
            signature += entry + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' '
                         + QString::number(info.size()) + u'\n';
        }
    }
    return signature;
}

struct CachedConfig {
    QString signature;
    QStringList paths;
    JJClient::UserConfig config;
};

std::mutex cacheMutex;
std::map<QString, CachedConfig>& cache()
{
    static std::map<QString, CachedConfig> entries;
    return entries;
}

} // namespace

JJClient::UserConfig JJClient::parseUserConfigListing(const QString& listing)
{
    UserConfig config;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 2)
            continue;
        const QString& key = fields[0];
        UserAlias alias{key, fields[1]};
        if (!alias.file.isEmpty() && !config.files.contains(alias.file))
            config.files << alias.file;
        if (key.startsWith(revsetAliasPrefix)) {
            const std::optional<QString> function = aliasFunctionName(key.mid(revsetAliasPrefix.size()));
            if (function == QStringLiteral("mine"))
                config.mineAlias = alias;
            else if (function && isOneOf(*function, ownRevsetFunctions))
                config.shadowing.push_back({alias, *function + QStringLiteral("()"), QStringLiteral("revset")});
        } else if (key.startsWith(templateAliasPrefix)) {
            const QString name = key.mid(templateAliasPrefix.size());
            const std::optional<QString> function = aliasFunctionName(name);
            if (function && isOneOf(*function, ownTemplateFunctions))
                config.shadowing.push_back({alias, *function + QStringLiteral("()"), QStringLiteral("template")});
            else if (!function && isOneOf(unquoted(name), ownTemplateNames))
                config.shadowing.push_back({alias, unquoted(name), QStringLiteral("template")});
        }
    }
    return config;
}

JJClient::UserConfig JJClient::userConfig() const
{
    {
        const std::lock_guard lock(cacheMutex);
        const auto found = cache().find(repositoryPath_);
        if (found != cache().end() && found->second.signature == configSignature(found->second.paths))
            return found->second.config;
    }
    // Names and files only: the values may be long, and `self.` keeps the listing's own template
    // out of reach of the very aliases it looks for.
    const auto list = [this](const QString& listingTemplate) {
        return invocation().run({QStringLiteral("config"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
                                 QStringLiteral("-T"), listingTemplate},
                                QStringLiteral("userConfig"));
    };
    ProcessResult listed;
    try {
        listed = list(QStringLiteral(R"T(self.name() ++ "\t" ++ self.path() ++ "\n")T"));
    } catch (const JJError& failure) {
        // An alias named `self` breaks that form, and is the very alias to name: the keywords
        // serve then, unless they are aliased too.
        try {
            listed = list(QStringLiteral(R"T(name ++ "\t" ++ path ++ "\n")T"));
        } catch (const JJError&) {
            throw failure;
        }
    }
    UserConfig config = parseUserConfigListing(listed.standardOutput);
    const std::lock_guard lock(cacheMutex);
    cache()[repositoryPath_] = CachedConfig{configSignature(config.files), config.files, config};
    return config;
}

void JJClient::requireOwnFunctions(const UserConfig& config)
{
    if (config.shadowing.empty())
        return;
    const UserConfig::Shadowing& first = config.shadowing.front();
    const QString where = first.alias.file.isEmpty() ? QStringLiteral("your jj configuration")
                                                     : first.alias.file;
    const bool isFunction = first.function.endsWith(QStringLiteral("()"));
    throw JJError::unsafeOperation(QStringLiteral("The jj setting ") + first.alias.key + QStringLiteral(" in ") + where
                                   + QStringLiteral(" replaces jj's own ") + first.kind
                                   + (isFunction ? QStringLiteral(" function ") : QStringLiteral(" name "))
                                   + first.function
                                   + QStringLiteral(", which Kelvo needs to read the repository. Give the alias "
                                                    "another name, then refresh."));
}

} // namespace kelvo
