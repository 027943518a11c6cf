/*
 * Turns the record of a rewrite into JSON and back, and keeps such records as one file per rewrite
 * in a folder of the repository's shared store. Writing omits what is empty and reading is strict,
 * so a journal that decodes has passed the ID and consistency checks here, and one that does not
 * is skipped with a sentence saying why. Beside the folder lies one list of what published
 * rewrites did. It is changed by reading it whole, appending, trimming and writing it whole under
 * a lock, and it is read leniently, entry by entry. The text shown for a published rewrite is
 * looked up in that list.
 */
#include "ZUVer/journal/CarryJournal.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/persistence/BoundedFileRead.h"
#include "ZUVer/persistence/FileUpdateLock.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace kelvo {

namespace {

// Both names are resolved inside the shared store, so every workspace root that leads to the same
// store finds the same journals and the same list.
const QString folderName = QStringLiteral("Kelvo-carry");
const QString publishedName = QStringLiteral("Kelvo-published-carries.json");

// The words stored under "kind". fromJson() compares against the same three literals, so a new
// kind needs a line in both places; the empty string after the switch would be refused on reading.
QString kindName(CarryJournal::Kind kind)
{
    switch (kind) {
    case CarryJournal::Kind::undo:
        return QStringLiteral("undo");
    case CarryJournal::Kind::restore:
        return QStringLiteral("restore");
    case CarryJournal::Kind::action:
        return QStringLiteral("action");
    }
    return QString();
}

// Guards both the ID read from a journal and the ID that becomes a file name: only upper-case hex
// digits and hyphens pass, so the name can hold no slash or dot. The pattern ends in \z because $
// would also accept a trailing newline.
bool isJournalID(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    return re.match(text).hasMatch();
}

// Being noreturn, it lets a caller end a branch without a value, as the last else of the kind
// check in fromJson() does. The texts are phrased to follow "Kelvo ignored <path>: ", where load()
// puts them.
[[noreturn]] void refuse(const QString& what)
{
    throw JsonDecodeFailure(what);
}

// For keys that must be there: the ID is checked as it is read, so no caller holds an unchecked
// one.
QString operationIn(const JsonObjectReader& r, const QString& key)
{
    const QString id = r.string(key);
    if (!Revset::isOperationID(id))
        refuse(QStringLiteral("key \"") + key + QStringLiteral("\" is not a jj operation ID"));
    return id;
}

QString commitIn(const JsonObjectReader& r, const QString& key)
{
    const QString id = r.string(key);
    if (!Revset::isCommitID(id))
        refuse(QStringLiteral("key \"") + key + QStringLiteral("\" is not a jj commit ID"));
    return id;
}

// An absent key gives nothing and is fine; a key that is present with a malformed ID still refuses
// the whole journal rather than counting as absent.
std::optional<QString> optionalOperation(const JsonObjectReader& r, const QString& key)
{
    const std::optional<QString> id = r.optionalString(key);
    if (id && !Revset::isOperationID(*id))
        refuse(QStringLiteral("key \"") + key + QStringLiteral("\" is not a jj operation ID"));
    return id;
}

std::optional<QString> optionalCommit(const JsonObjectReader& r, const QString& key)
{
    const std::optional<QString> id = r.optionalString(key);
    if (id && !Revset::isCommitID(*id))
        refuse(QStringLiteral("key \"") + key + QStringLiteral("\" is not a jj commit ID"));
    return id;
}

// Leaves the key out instead of writing null, which is how the optional readers above tell "not
// set" from a value.
void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

// The test for an empty list is needed because all_of is true for no elements: an action's journal
// without workspaces would otherwise count as waiting. One workspace with either commit filled in
// is enough to end the wait.
bool CarryJournal::awaitsRewrite() const
{
    return kind == Kind::action && !workspaces.empty()
           && std::all_of(workspaces.begin(), workspaces.end(),
                          [](const Workspace& w) { return w.recorded.isEmpty() && w.source.isEmpty(); });
}

// Joins the journal's ID and the workspace's position: index 1 gives "<id>:1". The position is
// that in `workspaces`, which toJson() and fromJson() keep in order, so the mark is the same after
// a reload; reordering the vector would change it.
QString CarryJournal::updateMark(size_t index) const
{
    return id + u':' + QString::number(index);
}

// The closing dot ends the number: for workspace 1, group 1 gives "<id>:1/1." and group 10 gives
// "<id>:1/10.", and neither text is contained in the other. Without the dot the first would be a
// prefix of the second.
QString CarryJournal::groupMark(size_t index, size_t group) const
{
    return updateMark(index) + u'/' + QString::number(group) + u'.';
}

// Shares the prefix of the group marks, but "hold" stands where they have digits, so it cannot
// equal any of them.
QString CarryJournal::holdMark(size_t index) const
{
    return updateMark(index) + QStringLiteral("/hold.");
}

// Writes the lists even when they are empty, since fromJson() reads them as required keys; only
// values that may be unset are left out.
QByteArray CarryJournal::toJson() const
{
    QJsonArray spaces;
    for (const Workspace& w : workspaces) {
        QJsonObject o{{QStringLiteral("name"), w.name},
                      {QStringLiteral("typed"), QJsonArray::fromStringList(w.typed)},
                      {QStringLiteral("paths"), QJsonArray::fromStringList(w.paths)}};
        // An empty commit is omitted, not written as "": the reader checks any value that is
        // present as a commit ID, and turns an absent key back into the empty string.
        if (!w.recorded.isEmpty())
            o.insert(QStringLiteral("recorded"), w.recorded);
        if (!w.source.isEmpty())
            o.insert(QStringLiteral("source"), w.source);
        putOptional(o, QStringLiteral("root"), w.root);
        putOptional(o, QStringLiteral("published"), w.published);
        spaces.append(o);
    }
    QJsonArray gone;
    // Unlike a workspace's, a dropped workspace's `recorded` is written unconditionally, because
    // fromJson() requires it to be a commit ID.
    for (const Dropped& d : dropped) {
        QJsonObject o{{QStringLiteral("name"), d.name}, {QStringLiteral("recorded"), d.recorded}};
        putOptional(o, QStringLiteral("root"), d.root);
        gone.append(o);
    }
    QJsonArray done;
    for (const Step& s : steps)
        done.append(QJsonObject{{QStringLiteral("name"), s.name}, {QStringLiteral("operation"), s.operation}});
    // The version must stay equal to the one fromJson() accepts. Changing what a key means without
    // raising it would let an older journal be read with the new meaning.
    QJsonObject record{{QStringLiteral("version"), 1},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("kind"), kindName(kind)},
                       {QStringLiteral("store"), store},
                       {QStringLiteral("startedAt"), startedAt},
                       {QStringLiteral("undid"), QJsonArray::fromStringList(undid)},
                       {QStringLiteral("workspaces"), spaces},
                       {QStringLiteral("dropped"), gone},
                       {QStringLiteral("steps"), done}};
    putOptional(record, QStringLiteral("before"), before);
    putOptional(record, QStringLiteral("restoredTo"), restoredTo);
    putOptional(record, QStringLiteral("built"), built);
    // Written only when true; an absent key reads back as false.
    if (inPlace)
        record.insert(QStringLiteral("inPlace"), true);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// Decodes in stages, each of which can refuse: empty bytes, text that is not JSON, another
// version, then key by key, and last a check across the workspaces and steps. Nothing is returned
// until all have passed, so a caller never sees a half-filled journal.
CarryJournal CarryJournal::fromJson(const QByteArray& bytes)
{
    // Tested before parsing so that a blank file gets its own explanation instead of a parser's
    // message.
    if (bytes.trimmed().isEmpty())
        refuse(QStringLiteral("it is empty"));
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(bytes, &problem);
    if (!document)
        refuse(QStringLiteral("it is not JSON (") + problem + u')');
    return json::strictly([&] {
        const JsonObjectReader r(*document);
        // Comes before every other key, so a journal in another format is reported as such and not
        // as one with a missing or wrong key.
        if (r.integer(QStringLiteral("version")) != 1)
            refuse(QStringLiteral("it was written by another version of Kelvo"));
        CarryJournal j;
        j.id = r.string(QStringLiteral("id"));
        if (!isJournalID(j.id))
            refuse(QStringLiteral("key \"id\" is not a journal's ID"));
        const QString kind = r.string(QStringLiteral("kind"));
        if (kind == QStringLiteral("undo"))
            j.kind = Kind::undo;
        else if (kind == QStringLiteral("restore"))
            j.kind = Kind::restore;
        else if (kind == QStringLiteral("action"))
            j.kind = Kind::action;
        else
            refuse(QStringLiteral("key \"kind\" names no rewrite Kelvo journals"));
        j.store = r.string(QStringLiteral("store"));
        j.startedAt = operationIn(r, QStringLiteral("startedAt"));
        j.undid = r.stringList(QStringLiteral("undid"));
        // One malformed entry refuses the whole journal, where published() would merely skip it: a
        // shortened list would describe a different undo.
        for (const QString& op : j.undid) {
            if (!Revset::isOperationID(op))
                refuse(QStringLiteral("key \"undid\" holds what is not a jj operation ID"));
        }
        j.before = optionalOperation(r, QStringLiteral("before"));
        j.restoredTo = optionalOperation(r, QStringLiteral("restoredTo"));
        j.built = optionalOperation(r, QStringLiteral("built"));
        j.inPlace = r.optionalBool(QStringLiteral("inPlace")).value_or(false);
        const QJsonArray spaces = r.array(QStringLiteral("workspaces"));
        for (qsizetype i = 0; i < spaces.size(); ++i) {
            // The path handed to the nested reader ends in the entry's index, so a failure inside
            // it can be traced to the entry it came from.
            const JsonObjectReader w(spaces.at(i), r.pathTo(QStringLiteral("workspaces")) << JsonObjectReader::indexKey(i));
            Workspace space;
            space.name = w.string(QStringLiteral("name"));
            if (space.name.isEmpty())
                refuse(QStringLiteral("a workspace has no name"));
            space.root = w.optionalString(QStringLiteral("root"));
            // Absence is accepted here for the moment and becomes the empty string; whether it was
            // allowed is decided once all workspaces and steps are read.
            space.recorded = optionalCommit(w, QStringLiteral("recorded")).value_or(QString());
            space.source = optionalCommit(w, QStringLiteral("source")).value_or(QString());
            space.typed = w.stringList(QStringLiteral("typed"));
            space.paths = w.stringList(QStringLiteral("paths"));
            space.published = optionalCommit(w, QStringLiteral("published"));
            j.workspaces.push_back(space);
        }
        const QJsonArray gone = r.array(QStringLiteral("dropped"));
        for (qsizetype i = 0; i < gone.size(); ++i) {
            const JsonObjectReader d(gone.at(i), r.pathTo(QStringLiteral("dropped")) << JsonObjectReader::indexKey(i));
            j.dropped.push_back(Dropped{d.string(QStringLiteral("name")), d.optionalString(QStringLiteral("root")),
                                        commitIn(d, QStringLiteral("recorded"))});
        }
        const QJsonArray done = r.array(QStringLiteral("steps"));
        for (qsizetype i = 0; i < done.size(); ++i) {
            const JsonObjectReader s(done.at(i), r.pathTo(QStringLiteral("steps")) << JsonObjectReader::indexKey(i));
            j.steps.push_back(Step{s.string(QStringLiteral("name")), operationIn(s, QStringLiteral("operation"))});
        }
        // Only an action's journal that awaits its rewrite leaves out what the disks hold, and then
        // for every workspace and before any step.
        const bool bare = std::any_of(j.workspaces.begin(), j.workspaces.end(), [](const Workspace& w) {
            // One missing commit anywhere makes the journal bare, while awaitsRewrite() needs both
            // missing everywhere. So two workspaces of which one is filled in are refused, and so
            // is one with `recorded` but no `source`; an undo or restore with any gap is refused
            // too, by its kind.
            return w.recorded.isEmpty() || w.source.isEmpty();
        });
        if (bare && (!j.awaitsRewrite() || !j.steps.empty()))
            refuse(QStringLiteral("a workspace lacks key \"recorded\" or \"source\""));
        return j;
    });
}

// --- The files ---------------------------------------------------------------------------------

CarryJournals::CarryJournals(const QString& repositoryPath)
    : store_(JJRepoDetector::sharedRepositoryPath(repositoryPath))
    , folder_(QDir(store_).filePath(folderName))
    , publishedPath_(QDir(store_).filePath(publishedName))
{
}

// Does not check the ID, so save() and remove() do that before they use the path.
QString CarryJournals::pathOf(const QString& id) const
{
    return QDir(folder_).filePath(id + QStringLiteral(".json"));
}

// Writing again under the same ID replaces the earlier state of that rewrite, since the ID alone
// chooses the file.
void CarryJournals::save(const CarryJournal& journal) const
{
    // Refused before the path is built: load() matches file names against the same shape, so a
    // journal saved under another name would never be found again.
    if (!isJournalID(journal.id))
        throw PersistenceError(QStringLiteral("Kelvo made a journal ID it cannot use: ") + journal.id);
    if (const QString error = writeFileAtomically(pathOf(journal.id), journal.toJson(), store_); !error.isEmpty())
        throw PersistenceError(error + QStringLiteral(" Nothing was changed."));
}

// An ID of the wrong shape does nothing, so this can only delete a journal's file in the folder.
// The result of the removal is not reported; a file that is already gone is no error.
void CarryJournals::remove(const QString& id) const
{
    if (isJournalID(id))
        QFile::remove(pathOf(id));
}

// Every problem ends in one of two ways: a sentence in `ignored`, or silence for what is no
// journal or has vanished. One bad file therefore does not keep the others from being returned.
CarryJournals::Listing CarryJournals::load() const
{
    Listing listing;
    const QFileInfo folder(folder_);
    // exists() follows links and is false for one whose target is missing, so the link test keeps
    // a dangling link from passing as "no journals yet"; it is reported below instead.
    if (!folder.exists() && !folder.isSymLink())
        return listing;
    // isDir() is also true for a link to a folder, hence the separate link test: a linked folder
    // is not entered.
    if (folder.isSymLink() || !folder.isDir()) {
        listing.ignored << QStringLiteral("Kelvo ignored ") + folder_
                               + QStringLiteral(": it should be the folder of Kelvo's journals, and it is not one.");
        return listing;
    }
    // The journal ID's shape plus ".json"; keep it in step with isJournalID() and pathOf().
    static const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json\\z"));
    // QDir::System brings in FIFOs and broken links, so that one bearing a journal's name is
    // reported and not silently left out. QDir::Time sorts newest first and Reversed turns that
    // round, which gives oldest first by modification time, not by when the rewrite began.
    QFileInfoList entries =
        QDir(folder_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    for (const QFileInfo& entry : entries) {
        // Only names Kelvo gives its journals: a file being written has another name until its
        // rename, and other names are no journal of Kelvo's at all.
        if (!name.match(entry.fileName()).hasMatch())
            continue;
        const QString path = entry.filePath();
        const auto ignore = [&](const QString& why) {
            listing.ignored << QStringLiteral("Kelvo ignored ") + path + QStringLiteral(": ") + why + u'.';
        };
        try {
            // The limit is applied before anything is parsed, so an oversized file is never
            // decoded; it arrives here as a PersistenceError and is named.
            const std::optional<QByteArray> bytes =
                readBoundedRegularFile(path, maxFileBytes, QStringLiteral("the journal's limit"));
            if (!bytes)
                continue; // removed meanwhile
            CarryJournal journal = CarryJournal::fromJson(*bytes);
            // A copied or renamed journal fails here. It must, because remove() finds the file by
            // ID: working on the copy would delete the other file, or none, and leave the copy to
            // be found again.
            if (journal.id + QStringLiteral(".json") != entry.fileName()) {
                ignore(QStringLiteral("its name is not the ID it holds"));
                continue;
            }
            // Canonical paths make two spellings of one store equal, for example through a link. A
            // store that no longer exists gives an empty path, which cannot match the one whose
            // folder was just listed.
            if (QFileInfo(journal.store).canonicalFilePath() != QFileInfo(store_).canonicalFilePath()) {
                ignore(QStringLiteral("it was written for the repository at ") + journal.store);
                continue;
            }
            listing.journals.push_back(std::move(journal));
        } catch (const PersistenceError& error) {
            ignore(error.message());
        } catch (const JsonDecodeFailure& error) {
            ignore(error.message());
        }
    }
    return listing;
}

// Appends up to three kinds of entry for one rewrite: one per pair in `recordedOf`, one for an
// undo, one for a restore. `built` is the key the last two are found by later, so it matters only
// when `undid` or `restoredTo` is given.
void CarryJournals::recordPublished(const std::map<QString, QString>& recordedOf, const QString& built,
                                    const QStringList& undid, const std::optional<QString>& restoredTo) const
{
    // With nothing to add, neither the lock nor the file is touched.
    if (recordedOf.empty() && undid.isEmpty() && !restoredTo)
        return;
    // Held from before the read until after the write. Two processes that each read the list and
    // then wrote it would otherwise lose the entries of whichever wrote first.
    const FileUpdateLock lock(publishedPath_);
    if (!lock.refusal().isEmpty())
        throw PersistenceError(lock.refusal() + QStringLiteral(" Nothing was changed."));
    QJsonArray carries;
    QJsonArray undone;
    QJsonArray restores;
    QJsonArray givenBack;
    try {
        if (const std::optional<QByteArray> bytes =
                readBoundedRegularFile(publishedPath_, maxFileBytes, QStringLiteral("the list's limit"))) {
            // Text that does not parse, or a document without these keys, leaves the arrays empty,
            // so the list starts again without an error.
            if (const std::optional<QJsonValue> document = parseJsonDocument(*bytes)) {
                carries = document->toObject().value(QStringLiteral("carries")).toArray();
                undone = document->toObject().value(QStringLiteral("undone")).toArray();
                restores = document->toObject().value(QStringLiteral("restores")).toArray();
                // Not changed here, but it has to be carried along: the file is written whole, and
                // leaving this out would erase what recordGivenBack() kept.
                givenBack = document->toObject().value(QStringLiteral("givenBack")).toArray();
            }
        }
    } catch (const PersistenceError&) {
        // A list that cannot be read is started again.
    }
    for (const auto& [published, recorded] : recordedOf)
        carries.append(QJsonObject{{QStringLiteral("published"), published}, {QStringLiteral("recorded"), recorded}});
    // An undo of several operations is a single entry, so they stay together when the list is
    // trimmed and when shownBy() names them.
    if (!undid.isEmpty())
        undone.append(QJsonObject{{QStringLiteral("built"), built}, {QStringLiteral("operations"), QJsonArray::fromStringList(undid)}});
    if (restoredTo)
        restores.append(QJsonObject{{QStringLiteral("built"), built}, {QStringLiteral("to"), *restoredTo}});
    writePublished(carries, undone, restores, givenBack);
}

// The counterpart of recordPublished() on the same file: it adds to `givenBack` alone and passes
// the other three arrays through as read.
void CarryJournals::recordGivenBack(const QStringList& operations) const
{
    if (operations.isEmpty())
        return;
    // The same lock as in recordPublished(), since both rewrite the same file whole.
    const FileUpdateLock lock(publishedPath_);
    if (!lock.refusal().isEmpty())
        throw PersistenceError(lock.refusal() + QStringLiteral(" Nothing was changed."));
    QJsonObject document;
    try {
        if (const std::optional<QByteArray> bytes =
                readBoundedRegularFile(publishedPath_, maxFileBytes, QStringLiteral("the list's limit"))) {
            if (const std::optional<QJsonValue> read = parseJsonDocument(*bytes))
                document = read->toObject();
        }
    } catch (const PersistenceError&) {
        // A list that cannot be read is started again.
    }
    QJsonArray givenBack = document.value(QStringLiteral("givenBack")).toArray();
    for (const QString& op : operations) {
        // Anything that is not an operation ID is skipped without an error, so the call can
        // succeed having added fewer entries than it was given.
        if (Revset::isOperationID(op))
            givenBack.append(op);
    }
    writePublished(document.value(QStringLiteral("carries")).toArray(), document.value(QStringLiteral("undone")).toArray(),
                   document.value(QStringLiteral("restores")).toArray(), givenBack);
}

// Both callers hold the lock on the list while they call this; a new caller has to as well. It
// writes exactly these four keys, so a fifth would have to be read and passed by both callers or
// it would vanish at the next write.
void CarryJournals::writePublished(QJsonArray carries, QJsonArray undone, QJsonArray restores, QJsonArray givenBack) const
{
    // Entries are appended at the end, so the first ones are the oldest. Each array is trimmed on
    // its own and by entries, not rewrites: with 2000 carries kept, a rewrite that adds three
    // makes 2003, and the three oldest go, while the other arrays keep theirs.
    while (restores.size() > publishedCapacity)
        restores.removeFirst();
    while (carries.size() > publishedCapacity)
        carries.removeFirst();
    while (undone.size() > publishedCapacity)
        undone.removeFirst();
    while (givenBack.size() > publishedCapacity)
        givenBack.removeFirst();
    // The returned text is the error, and empty means success. Throwing here is what stops a
    // caller from going on as if the entries were kept.
    if (const QString error = writeFileAtomically(
            publishedPath_,
            QJsonDocument(QJsonObject{{QStringLiteral("carries"), carries},
                                      {QStringLiteral("undone"), undone},
                                      {QStringLiteral("restores"), restores},
                                      {QStringLiteral("givenBack"), givenBack}})
                .toJson(QJsonDocument::Compact),
            store_);
        !error.isEmpty())
        throw PersistenceError(error + QStringLiteral(" Nothing was changed."));
}

// Takes no lock and changes nothing. A missing, unreadable or unparsable list gives an empty
// result, so callers cannot tell these apart from a list with no entries.
CarryJournals::Published CarryJournals::published() const
{
    Published found;
    try {
        const std::optional<QByteArray> bytes =
            readBoundedRegularFile(publishedPath_, maxFileBytes, QStringLiteral("the list's limit"));
        if (!bytes)
            return found;
        const std::optional<QJsonValue> document = parseJsonDocument(*bytes);
        if (!document)
            return found;
        for (const QJsonValue& entry : document->toObject().value(QStringLiteral("carries")).toArray()) {
            const QString published = entry.toObject().value(QStringLiteral("published")).toString();
            const QString recorded = entry.toObject().value(QStringLiteral("recorded")).toString();
            // A malformed entry costs only itself. Entries are read oldest first and assigned, so
            // if a commit appears twice the newer one wins.
            if (Revset::isCommitID(published) && Revset::isCommitID(recorded))
                found.recordedOf[published] = recorded;
        }
        for (const QJsonValue& entry : document->toObject().value(QStringLiteral("undone")).toArray()) {
            const QString built = entry.toObject().value(QStringLiteral("built")).toString();
            QStringList operations;
            for (const QJsonValue& op : entry.toObject().value(QStringLiteral("operations")).toArray()) {
                if (Revset::isOperationID(op.toString()))
                    operations << op.toString();
            }
            // Malformed operations were dropped above; an undo left with none is dropped too, as
            // there would be nothing to name in its description.
            if (Revset::isOperationID(built) && !operations.isEmpty())
                found.undidByBuilt[built] = operations;
        }
        for (const QJsonValue& op : document->toObject().value(QStringLiteral("givenBack")).toArray()) {
            if (Revset::isOperationID(op.toString()))
                found.givenBack.insert(op.toString());
        }
        for (const QJsonValue& entry : document->toObject().value(QStringLiteral("restores")).toArray()) {
            const QString built = entry.toObject().value(QStringLiteral("built")).toString();
            const QString to = entry.toObject().value(QStringLiteral("to")).toString();
            if (Revset::isOperationID(built) && Revset::isOperationID(to))
                found.restoredByBuilt[built] = to;
        }
    } catch (const PersistenceError&) {
    }
    return found;
}

// Works on the description alone: takes the ID after jj's "revert operation ", finds the rewrite
// whose built operation it names, and words the result from the entry. If jj phrased its
// descriptions differently, nothing would match and the caller would get nothing.
std::optional<QString> CarryJournals::shownBy(const Published& published, const QString& description)
{
    static const QString revert = QStringLiteral("revert operation ");
    if (!description.startsWith(revert))
        return std::nullopt;
    // Only the rest of the first line counts; lines after it are cut off before the ID is checked.
    const QString reverted = description.mid(revert.size()).section(u'\n', 0, 0).trimmed();
    if (!Revset::isOperationID(reverted))
        return std::nullopt;
    // A built operation may be kept by a prefix of its ID, as jj printed it when it made it.
    const auto builtAs = [&reverted](const auto& entry) { return !entry.first.isEmpty() && reverted.startsWith(entry.first); };
    // Undos are looked up before restores, and the first match in key order is taken. An undo of
    // operations x and y reads "revert operation x, y", in the order they were recorded.
    if (const auto undo = std::find_if(published.undidByBuilt.begin(), published.undidByBuilt.end(), builtAs);
        undo != published.undidByBuilt.end())
        return revert + undo->second.join(QStringLiteral(", "));
    if (const auto restore = std::find_if(published.restoredByBuilt.begin(), published.restoredByBuilt.end(), builtAs);
        restore != published.restoredByBuilt.end())
        return QStringLiteral("restore to operation ") + restore->second;
    // Reached for a plain revert of an operation that is not in the list, or whose entry has been
    // trimmed; the caller then has only jj's own description.
    return std::nullopt;
}

} // namespace kelvo
