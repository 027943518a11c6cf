#include "ZUVer/records/JJTemplateBuilder.h"

#include "ZUVer/base/Revset.h"

#include <QStringList>

namespace kelvo {

namespace {

// The commit template up to the record's end: the JSON object without its closing brace, in two
// parts that a long state log may have two jj processes print (JJTemplateBuilder::stateLogTemplateHalves).
const QString commitIDField = QStringLiteral(R"T("{\"commit_id\":" ++ json(self.commit_id()))T"
                                              "\n");

// The fields from the change ID to the author: like those from the committer to the empty flag,
// fixed by the commit ID (JJTemplateBuilder::stateLogTemplateHalves).
const QString commitFieldsAfterIDToAuthor = QStringLiteral(
    R"T(++ ",\"change_id\":" ++ json(self.change_id()))T"
    "\n"
    R"T(++ ",\"parents\":" ++ json(self.parents().map(|kelvo_parent| kelvo_parent.commit_id())))T"
    "\n"
    R"T(++ ",\"description\":" ++ json(self.description()))T"
    "\n"
    R"T(++ ",\"author\":" ++ json(self.author()))T"
    "\n");

const QString commitFieldsToAuthor = commitIDField + commitFieldsAfterIDToAuthor;

const QString commitFieldsCommitterToEmpty = QStringLiteral(
    R"T(++ ",\"committer\":" ++ json(self.committer()))T"
    "\n"
    R"T(++ ",\"conflict\":" ++ json(self.conflict()))T"
    "\n"
    R"T(++ ",\"empty\":" ++ json(self.empty()))T"
    "\n");

// The fields that can change while the commit stays the same: they follow the repository's
// bookmarks, its immutable heads and its working copies.
const QString commitFieldsOfTheOperation = QStringLiteral(
    R"T(++ ",\"immutable\":" ++ json(self.immutable()))T"
    "\n"
    R"T(++ ",\"local_bookmarks\":" ++ json(self.local_bookmarks()))T"
    "\n"
    R"T(++ ",\"remote_bookmarks\":" ++ json(self.remote_bookmarks()))T"
    "\n"
    R"T(++ ",\"working_copy\":" ++ json(self.current_working_copy()))T"
    "\n"
    R"T(++ ",\"changed_files\":[" ++ if(self.current_working_copy(), self.diff().files().map(|kelvo_file| "{\"path\":" ++ json(kelvo_file.path()) ++ ",\"status\":" ++ json(kelvo_file.status_char()) ++ "}").join(",")) ++ "]")T"
    "\n");

const QString commitFieldsFromCommitter = commitFieldsCommitterToEmpty + commitFieldsOfTheOperation;

// The same fields of a known commit, each only where it differs from what a commit usually has
// (mutable, no bookmark, no working copy): nearly every record of a long log is then its ID alone.
const QString knownCommitFieldsOfTheOperation = QStringLiteral(
    R"T(++ if(self.immutable(), ",\"immutable\":true"))T"
    "\n"
    R"T(++ if(self.local_bookmarks(), ",\"local_bookmarks\":" ++ json(self.local_bookmarks())))T"
    "\n"
    R"T(++ if(self.remote_bookmarks(), ",\"remote_bookmarks\":" ++ json(self.remote_bookmarks())))T"
    "\n"
    R"T(++ if(self.current_working_copy(), ",\"working_copy\":true,\"changed_files\":[" ++ self.diff().files().map(|kelvo_file| "{\"path\":" ++ json(kelvo_file.path()) ++ ",\"status\":" ++ json(kelvo_file.status_char()) ++ "}").join(",") ++ "]"))T"
    "\n");

const QString commitFields = commitFieldsToAuthor + commitFieldsFromCommitter;

} // namespace

const QString JJTemplateBuilder::commitTemplate = commitFields + QStringLiteral(R"T(++ "}\n")T");

namespace {

// One flag character: `letter` when the commit is in `set`, "-" otherwise.
QString flagTest(const QString& set, char letter)
{
    return QStringLiteral("if(self.contained_in(") + Revset::quoteLiteral(set) + QStringLiteral("), \"")
           + QLatin1Char(letter) + QStringLiteral("\", \"-\")");
}

QString flagOf(const QString& set, char letter)
{
    return flagTest(set, letter) + QStringLiteral("\n++ ");
}

// Flag characters whose sets all lie in ::trunk(), behind one test of that set: a commit above
// trunk (nearly every commit of a large log) costs jj one template step for them all instead of
// one per flag, and prints "-" for each as the tests would.
QString flagsAtOrBelowTrunk(const QStringList& tests)
{
    return QStringLiteral("if(self.contained_in(\"::trunk()\"), ") + tests.join(QStringLiteral(" ++ "))
           + QStringLiteral(", \"") + QString(tests.size(), u'-') + QStringLiteral("\")\n++ ");
}

// trunk() when it names more than one commit, otherwise none. jj's own trunk() names one;
// a user's alias may name several, and the read then asks trunk() on its own. Every commit of
// trunk() is in the set, so whichever of them a log holds carries the mark.
QString severalTrunksRevset()
{
    const QString others = QStringLiteral("trunk() ~ latest(trunk())");
    return u'(' + others + QStringLiteral(") | (latest(trunk()) ~ coalesce(") + others
           + QStringLiteral(", latest(trunk())))");
}

// "b", then "t" and "x" and the flags of `belowTrunk`, each of which lies in ::trunk() too.
QString stateFlags(const QString& within, const QStringList& belowTrunk = {})
{
    const QString scope = QStringLiteral(" & (all() | ") + within + u')';
    return flagOf(QStringLiteral("mutable() & descendants(mutable() & (children(::trunk() ~ trunk()) ~ ::trunk()))")
                      + scope,
                  'b')
           + flagsAtOrBelowTrunk(QStringList{flagTest(QStringLiteral("trunk()"), 't'),
                                             flagTest(severalTrunksRevset(), 'x')}
                                 + belowTrunk);
}

} // namespace

namespace {

// The end of a state log's record (see JJTemplateBuilder::stateRecordEnd) in template form.
const QString stateRecordEndTemplate = QStringLiteral(R"T(++ "}\x1e")T");

} // namespace

QString JJTemplateBuilder::stateLogTemplate(const QString& within)
{
    return stateFlags(within) + commitFields + stateRecordEndTemplate;
}

QString JJTemplateBuilder::markerStateLogTemplate(const QString& within, const std::optional<QString>& rememberedTrunk)
{
    // Naming a commit in a template's revset does not touch the log's own revset: even a hidden
    // remembered trunk only makes its own flag false.
    // "a" is ::trunk() itself; "r" lies in trunk().
    return stateFlags(within,
                      {QStringLiteral("\"a\""),
                       rememberedTrunk ? flagTest(QStringLiteral("trunk() & ") + Revset::commitTerm(*rememberedTrunk)
                                                      + QStringLiteral("::"),
                                                  'r')
                                       : QStringLiteral("\"-\"")})
           + commitFields + stateRecordEndTemplate;
}

namespace {

// Whether a commit is in an earlier read's known set, and the mark its record then prints.
QString knownTest(const QString& knownRevset)
{
    return QStringLiteral("self.contained_in(") + Revset::quoteLiteral(knownRevset) + u')';
}

QString knownMarkText()
{
    return u'"'
           + QString::fromLatin1(JJTemplateBuilder::knownRecordMark.data(),
                                 qsizetype(JJTemplateBuilder::knownRecordMark.size()))
                 .replace(u'"', QStringLiteral("\\\""))
           + u'"';
}

// A state log template's flags, before the commit fields; nothing for another template.
std::optional<QString> stateLogFlags(const QString& logTemplate)
{
    const QString tail = commitFields + stateRecordEndTemplate;
    if (!logTemplate.endsWith(tail))
        return std::nullopt;
    return logTemplate.left(logTemplate.size() - tail.size());
}

} // namespace

std::optional<std::pair<QString, QString>>
JJTemplateBuilder::stateLogTemplateHalves(const QString& logTemplate, const std::optional<QString>& knownRevset)
{
    // Every state log template is its flags, then the commit fields, then the record's end, each
    // joined by "++" at the top: cut between two fields, each part is a template of its own, and
    // the first part of a record printed before the second is the record as a whole.
    const QString tail = commitFieldsFromCommitter + stateRecordEndTemplate;
    if (!logTemplate.endsWith(tail))
        return std::nullopt;
    const qsizetype cut = logTemplate.size() - tail.size();
    if (!knownRevset)
        return std::pair{logTemplate.left(cut) + QStringLiteral(R"T(++ "\x1e")T"), QStringLiteral("\"\"\n") + tail};
    // A known commit's record is its ID, the mark and those of the fields of the operation that
    // differ from their usual values: jj still loads the commit, but formats and prints little of it.
    const std::optional<QString> flags = stateLogFlags(logTemplate);
    if (!flags)
        return std::nullopt;
    const QString known = knownTest(*knownRevset);
    const QString mark = knownMarkText();
    return std::pair{*flags + commitIDField + QStringLiteral("++ if(") + known + QStringLiteral(", ") + mark
                         + QStringLiteral(", \"\"\n") + commitFieldsAfterIDToAuthor
                         + QStringLiteral(R"T()
++ "\x1e")T"),
                     QStringLiteral("\"\"\n++ if(") + known + QStringLiteral(", \"\"\n")
                         + knownCommitFieldsOfTheOperation + QStringLiteral(", \"\"\n")
                         + commitFieldsCommitterToEmpty + commitFieldsOfTheOperation + QStringLiteral(")\n")
                         + stateRecordEndTemplate};
}

std::optional<QString> JJTemplateBuilder::knownStateLogTemplate(const QString& logTemplate, const QString& knownRevset)
{
    const std::optional<QString> flags = stateLogFlags(logTemplate);
    if (!flags)
        return std::nullopt;
    return *flags + commitIDField + QStringLiteral("++ if(") + knownTest(knownRevset) + QStringLiteral(", ")
           + knownMarkText() + u'\n' + knownCommitFieldsOfTheOperation + QStringLiteral(", \"\"\n")
           + commitFieldsAfterIDToAuthor + commitFieldsFromCommitter + QStringLiteral(")\n") + stateRecordEndTemplate;
}

const QString JJTemplateBuilder::stateParentsTemplate =
    QStringLiteral("\"-\"\n++ ") + flagOf(QStringLiteral("trunk()"), 't') + flagOf(severalTrunksRevset(), 'x')
    + JJTemplateBuilder::commitTemplate;

const QString JJTemplateBuilder::changedFilesTemplate = QStringLiteral(
    R"T("[" ++ self.diff().stat().files().map(|kelvo_file| "{\"path\":" ++ json(kelvo_file.path()) ++ ",\"status\":" ++ json(kelvo_file.status_char()) ++ ",\"lines_added\":" ++ json(kelvo_file.lines_added()) ++ ",\"lines_removed\":" ++ json(kelvo_file.lines_removed()) ++ "}").join(",") ++ "]")T");

const QString JJTemplateBuilder::opTemplate = QStringLiteral(
    R"T("{\"op_id\":" ++ json(self.id()))T"
    "\n"
    R"T(++ ",\"description\":" ++ json(self.description().first_line()))T"
    "\n"
    R"T(++ ",\"start_time\":" ++ json(self.time().start()))T"
    "\n"
    R"T(++ "}\n")T");

} // namespace kelvo
