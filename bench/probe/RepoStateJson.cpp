/*
 * Turns a repository state into one JSON object by walking it from the top down: the state's
 * overload of toJson calls the overloads for bookmarks, commits, workspaces, orphans and the apex,
 * and these call the ones for the values nested in them. The overloads for a commit and for a
 * whole state have external linkage, the rest are local helpers. Each call builds a fresh value
 * from a const argument and keeps nothing between calls. Two encodings recur: a value with
 * alternatives is a bare case name or an object with "case", and some optional values are left out
 * instead of being written as null. A helper has to stand above its first caller, because the
 * local overloads have no forward declarations.
 */
#include "RepoStateJson.h"

#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>

namespace kelvo::probe {

namespace {

// Keeps the list's own order and its duplicates, so two lists with the same names in another order
// give different JSON.
QJsonArray strings(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// A std::set iterates in ascending QString order, so equal sets give equal arrays. The order is by
// UTF-16 code unit: "10" comes before "9", and "B" before "a".
QJsonArray strings(const std::set<QString>& set)
{
    QJsonArray array;
    for (const QString& s : set)
        array.append(s);
    return array;
}

// An alternative without payload becomes a plain string, one with payload an object:
// caseValue("local") gives "local", while caseValue("ahead", {{"remote", "origin"}, {"commits",
// 2}}) gives {"case": "ahead", "commits": 2, "remote": "origin"}. A reader has to accept both
// shapes.
QJsonValue caseValue(const QString& name, QJsonObject values = {})
{
    if (values.isEmpty())
        return name;
    // The case name shares one object with the payload, so a payload field named "case" would be
    // overwritten here.
    values.insert(QStringLiteral("case"), name);
    return values;
}

QJsonObject toJson(const JJCommitRef& ref)
{
    QJsonObject o{{"name", ref.name}, {"target", strings(ref.target)}};
    json::putOptional(o, "remote", ref.remote);
    // An unset tracking target leaves the key out, whereas one that is set but empty is written as
    // [], so the two stay distinguishable.
    if (ref.trackingTarget)
        o.insert("trackingTarget", strings(*ref.trackingTarget));
    return o;
}

} // namespace

QJsonObject toJson(const JJCommit& c)
{
    QJsonArray locals, remotes, files;
    for (const JJCommitRef& ref : c.localBookmarks)
        locals.append(toJson(ref));
    for (const JJCommitRef& ref : c.remoteBookmarks)
        remotes.append(toJson(ref));
    for (const ChangedFile& f : c.changedFiles) {
        QJsonObject file{{"path", f.path}, {"status", f.status}};
        // The test is on presence, not on the number: a count of 0 is written as 0, and only an
        // unset count drops the key. The removed lines follow the same rule.
        if (f.linesAdded)
            file.insert("linesAdded", *f.linesAdded);
        if (f.linesRemoved)
            file.insert("linesRemoved", *f.linesRemoved);
        files.append(file);
    }
    return {{"commitID", c.commitID},         {"changeID", c.changeID},   {"parents", strings(c.parents)},
            {"description", c.description},   {"author", c.author.toJson()}, {"committer", c.committer.toJson()},
            {"conflict", c.conflict},         {"empty", c.empty},         {"immutable", c.immutable},
            {"localBookmarks", locals},       {"remoteBookmarks", remotes}, {"workingCopy", c.workingCopy},
            {"changedFiles", files}};
}

namespace {

// Whatever is not Upstream comes out as "local", so a further alternative needs a branch of its
// own above the last return.
QJsonValue toJson(const BookmarkOrigin& origin)
{
    if (const auto* up = origin.as<BookmarkOrigin::Upstream>())
        return caseValue("upstream", {{"remote", up->remote}});
    return caseValue("local");
}

// The last return catches every alternative not tested above it. One added to RemoteSyncState
// without a branch here would be written as "untracked", with no error.
QJsonValue toJson(const RemoteSyncState& state)
{
    using S = RemoteSyncState;
    if (const auto* c = state.as<S::UpToDate>())
        return caseValue("upToDate", {{"remote", c->remote}});
    if (const auto* c = state.as<S::Ahead>())
        return caseValue("ahead", {{"remote", c->remote}, {"commits", c->commits}});
    if (const auto* c = state.as<S::Behind>())
        return caseValue("behind", {{"remote", c->remote}, {"commits", c->commits}});
    if (const auto* c = state.as<S::Diverged>())
        return caseValue("diverged", {{"remote", c->remote}, {"ahead", c->ahead}, {"behind", c->behind}});
    return caseValue("untracked");
}

QJsonObject toJson(const Bookmark& b)
{
    return {{"name", b.name},
            {"changeIDs", strings(b.changeIDs)},
            {"commitIDs", strings(b.commitIDs)},
            {"parentBookmarks", strings(b.parentBookmarks)},
            {"isDivergent", b.isDivergent},
            {"origin", toJson(b.origin)},
            {"hasConflict", b.hasConflict},
            {"landedUpstreamParents", strings(b.landedUpstreamParents)},
            {"remoteSyncState", toJson(b.remoteSyncState)}};
}

QJsonObject toJson(const CompositionAttachment& a)
{
    QJsonObject o{{"commitID", a.commitID},
                  {"position", a.position},
                  {"bookmarkNames", strings(a.bookmarkNames)},
                  {"remoteNames", strings(a.remoteNames)},
                  {"role", roleName(a.role)}};
    json::putOptional(o, "changeID", a.changeID);
    // Tests the optional itself, so a known false is written as false and only an unknown value
    // omits the key.
    if (a.immutable)
        o.insert("immutable", *a.immutable);
    return o;
}

QJsonArray toJson(const QList<CompositionAttachment>& attachments)
{
    QJsonArray array;
    for (const CompositionAttachment& a : attachments)
        array.append(toJson(a));
    return array;
}

// Trunk is the bare string "trunk". Any other parent is written under its own caseName() with its
// payload in "_0", so this function needs no branch for each of them, but the output follows
// whatever caseName() returns.
QJsonValue toJson(const ApexParent& p)
{
    if (p.as<ApexParent::Trunk>())
        return caseValue("trunk");
    return caseValue(p.caseName(), {{"_0", p.payload()}});
}

QJsonObject toJson(const Apex& apex)
{
    QJsonArray parents;
    for (const ApexParent& p : apex.parents)
        parents.append(toJson(p));
    return {{"changeID", apex.changeID},
            {"commitID", apex.commitID},
            {"parents", parents},
            {"attachments", toJson(apex.attachments)},
            {"immutableParentCommitIDs", strings(apex.immutableParentCommitIDs)}};
}

QJsonObject toJson(const BaseAnchor& a)
{
    return {{"commitID", a.commitID},
            {"changeID", a.changeID},
            {"bookmarkNames", strings(a.bookmarkNames)},
            {"isTrunk", a.isTrunk}};
}

QJsonValue toJson(const BookmarkInclusionRole& role)
{
    using R = BookmarkInclusionRole;
    if (const auto* c = role.as<R::Partial>())
        return caseValue("partial", {{"commitID", c->commitID}});
    // Builds the object by hand because caseValue would turn an empty payload into the bare string
    // "inherited". With no `via` set, the case must still be an object.
    if (const auto* c = role.as<R::Inherited>()) {
        QJsonObject values;
        json::putOptional(values, "via", c->via);
        // "inherited" with no bookmark still has a payload slot; keep the object form.
        values.insert("case", "inherited");
        return values;
    }
    return caseValue(role.caseName());
}

// Both named cases carry the same two IDs, so only "case" tells them apart. Anything else is
// written as "direct".
QJsonValue toJson(const WorkspaceComposition::Kind& kind)
{
    using K = WorkspaceComposition::Kind;
    if (const auto* c = kind.as<K::Materialized>())
        return caseValue("materialized", {{"changeID", c->changeID}, {"commitID", c->commitID}});
    if (const auto* c = kind.as<K::LegacyShared>())
        return caseValue("legacyShared", {{"changeID", c->changeID}, {"commitID", c->commitID}});
    return caseValue("direct");
}

QJsonObject toJson(const WorkspaceState& ws)
{
    QJsonObject workspace{{"name", ws.workspace.name},
                          {"commitID", ws.workspace.commitID},
                          {"changeID", ws.workspace.changeID}};
    json::putOptional(workspace, "root", ws.workspace.root);
    QJsonArray anchors;
    for (const BaseAnchor& a : ws.baseAnchors)
        anchors.append(toJson(a));
    // Roles are keyed by bookmark name, and a value is either a string or an object depending on
    // the role's case.
    QJsonObject roles;
    for (const auto& [name, role] : ws.bookmarkRoles)
        roles.insert(name, toJson(role));
    const QJsonObject composition{{"kind", toJson(ws.composition.kind)},
                                  {"directParentBookmarks", strings(ws.composition.directParentBookmarks)},
                                  {"attachments", toJson(ws.composition.attachments)}};
    return {{"workspace", workspace},
            {"ancestryCommitIDs", strings(ws.ancestryCommitIDs)},
            {"baseAnchors", anchors},
            {"composition", composition},
            {"bookmarkRoles", roles},
            {"hasConflict", ws.hasConflict}};
}

QJsonObject toJson(const OrphanWIP& o)
{
    QJsonObject result{{"changeID", o.changeID},
                       {"commitID", o.commitID},
                       {"description", o.description},
                       {"isMine", o.isMine},
                       {"hasConflict", o.hasConflict},
                       {"parentChangeIDs", strings(o.parentChangeIDs)},
                       {"timestamp", o.timestamp}};
    json::putOptional(result, "ownerBookmark", o.ownerBookmark);
    return result;
}

} // namespace

QJsonObject toJson(const RepoState& state)
{
    // Bookmarks, commits and workspaces become objects keyed by their map key. QJsonObject holds
    // one value per key and keeps its keys sorted, so insertion order doesn't show in the output.
    QJsonObject bookmarks;
    for (const auto& [name, b] : state.bookmarks)
        bookmarks.insert(name, toJson(b));
    QJsonObject commits;
    for (const auto& [id, c] : state.commits)
        commits.insert(id, toJson(c));
    // Conflicts and orphans are arrays and keep the order they have in the state, so a change of
    // that order changes the JSON.
    QJsonArray conflicts;
    for (const BookmarkConflict& c : state.conflicts)
        conflicts.append(QJsonObject{{"bookmarkA", c.bookmarkA()}, {"bookmarkB", c.bookmarkB()}});
    QJsonObject workspaces;
    for (const auto& [name, ws] : state.workspaces)
        workspaces.insert(name, toJson(ws));
    QJsonArray orphans;
    for (const OrphanWIP& o : state.orphanWIPs)
        orphans.append(toJson(o));

    QJsonObject o{{"bookmarks", bookmarks},
                  {"commits", commits},
                  {"conflicts", conflicts},
                  {"workspaces", workspaces},
                  {"orphanWIPs", orphans},
                  {"mineChangeIDs", strings(state.mineChangeIDs)},
                  {"behindTrunkCommitIDs", strings(state.behindTrunkCommitIDs)}};
    // With no working copy the key is absent, not null, and the apex below is handled in the same
    // way. A reader must test for the key.
    if (state.workingCopy) {
        const WorkingCopy& wc = *state.workingCopy;
        o.insert("workingCopy", QJsonObject{{"commitID", wc.commitID},
                                            {"changeID", wc.changeID},
                                            {"enabledBookmarks", strings(wc.enabledBookmarks)},
                                            {"hasConflict", wc.hasConflict}});
    }
    json::putOptional(o, "selectedWorkspaceName", state.selectedWorkspaceName);
    if (state.apex)
        o.insert("apex", toJson(*state.apex));
    return o;
}

} // namespace kelvo::probe
