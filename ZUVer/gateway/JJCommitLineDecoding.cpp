#include "ZUVer/gateway/JJRecords.h"

#include <simdjson.h>

#include <cstring>
#include <string_view>

// The commit log of a large repository runs to tens of thousands of lines, and Qt's JSON
// document model spends most of a snapshot's decoding time on them. A well-formed commit line
// is read here straight from its bytes. The reader accepts only lines made of the commit
// template's own keys, each once, with exactly the types the keyed decoder requires, so that
// whatever it accepts decodes to the same record there. Anything else (an unknown key, a
// number, a \u escape, a fault) is handed to JJCommit::fromJson, which decides and names the
// fault in its own words.

namespace kelvo {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// A commit line nests no deeper than commit, reference list, reference, target list.
constexpr size_t maximumDepth = 8;

simdjson::dom::parser& lineParser()
{
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // A failed allocation is retried by the first parse, which then fails the fast read.
        if (p.allocate(simdjson::SIMDJSON_PADDING * 64, maximumDepth) != simdjson::SUCCESS)
            return simdjson::dom::parser();
        return p;
    }();
    return parser;
}

bool readString(const element& value, QString& out)
{
    std::string_view text;
    if (value.get_string().get(text))
        return false;
    out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

bool readBool(const element& value, bool& out)
{
    return !value.get_bool().get(out);
}

bool readStringList(const element& value, QStringList& out)
{
    array items;
    if (value.get_array().get(items))
        return false;
    out.reserve(qsizetype(items.size()));
    for (const element item : items) {
        QString text;
        if (!readString(item, text))
            return false;
        out << text;
    }
    return true;
}

// A reference target: strings and nulls, nulls dropped.
bool readTargets(const element& value, QStringList& out)
{
    array items;
    if (value.get_array().get(items))
        return false;
    for (const element item : items) {
        if (item.is_null())
            continue;
        QString text;
        if (!readString(item, text))
            return false;
        out << text;
    }
    return true;
}

bool readSignature(const element& value, JJSignature& out)
{
    object fields;
    if (value.get_object().get(fields))
        return false;
    unsigned seen = 0;
    for (const auto field : fields) {
        const std::string_view key = field.key;
        unsigned bit = 0;
        bool ok = false;
        if (key == "name") {
            bit = 1;
            ok = readString(field.value, out.name);
        } else if (key == "email") {
            bit = 2;
            ok = readString(field.value, out.email);
        } else if (key == "timestamp") {
            bit = 4;
            ok = readString(field.value, out.timestamp);
        }
        if (!ok || (seen & bit))
            return false;
        seen |= bit;
    }
    return seen == 7;
}

bool readRef(const element& value, JJCommitRef& out)
{
    object fields;
    if (value.get_object().get(fields))
        return false;
    unsigned seen = 0;
    for (const auto field : fields) {
        const std::string_view key = field.key;
        unsigned bit = 0;
        bool ok = false;
        if (key == "name") {
            bit = 1;
            ok = readString(field.value, out.name);
        } else if (key == "remote") {
            bit = 2;
            if (field.value.is_null()) {
                ok = true;
            } else {
                QString remote;
                ok = readString(field.value, remote);
                out.remote = remote;
            }
        } else if (key == "target") {
            bit = 4;
            ok = field.value.is_null() || readTargets(field.value, out.target);
        } else if (key == "tracking_target") {
            bit = 8;
            if (field.value.is_null()) {
                ok = true;
            } else {
                QStringList targets;
                ok = readTargets(field.value, targets);
                out.trackingTarget = targets;
            }
        }
        if (!ok || (seen & bit))
            return false;
        seen |= bit;
    }
    return (seen & 1) != 0;
}

bool readChangedFile(const element& value, ChangedFile& out)
{
    object fields;
    if (value.get_object().get(fields))
        return false;
    unsigned seen = 0;
    for (const auto field : fields) {
        const std::string_view key = field.key;
        unsigned bit = 0;
        bool ok = false;
        if (key == "path") {
            bit = 1;
            ok = readString(field.value, out.path);
        } else if (key == "status") {
            bit = 2;
            ok = readString(field.value, out.status);
        } else if (key == "lines_added") {
            bit = 4;
            ok = field.value.is_null();
        } else if (key == "lines_removed") {
            bit = 8;
            ok = field.value.is_null();
        }
        if (!ok || (seen & bit))
            return false;
        seen |= bit;
    }
    return (seen & 3) == 3;
}

template <typename T, typename Read> bool readList(const element& value, QList<T>& out, Read read)
{
    array items;
    if (value.get_array().get(items))
        return false;
    out.reserve(qsizetype(items.size()));
    for (const element item : items) {
        T record;
        if (!read(item, record))
            return false;
        out << std::move(record);
    }
    return true;
}

} // namespace

std::optional<JJCommit> JJCommit::fromJsonLine(QByteArrayView line)
{
    // Only an object line, and no \u escape: how a lone or mismatched surrogate escape reads is
    // left to the keyed decoder alone. jj escapes nothing that way but rare control characters.
    if (line.isEmpty() || line.front() != '{'
        || std::string_view(line.data(), size_t(line.size())).find("\\u") != std::string_view::npos)
        return std::nullopt;
    element root;
    if (lineParser().parse(line.data(), size_t(line.size())).get(root))
        return std::nullopt;
    object fields;
    if (root.get_object().get(fields))
        return std::nullopt;

    JJCommit c;
    unsigned seen = 0;
    for (const auto field : fields) {
        const std::string_view key = field.key;
        const element& value = field.value;
        unsigned bit = 0;
        bool ok = false;
        if (key == "commit_id") {
            bit = 1u << 0;
            ok = readString(value, c.commitID);
        } else if (key == "change_id") {
            bit = 1u << 1;
            ok = readString(value, c.changeID);
        } else if (key == "parents") {
            bit = 1u << 2;
            ok = readStringList(value, c.parents);
        } else if (key == "description") {
            bit = 1u << 3;
            ok = readString(value, c.description);
        } else if (key == "author") {
            bit = 1u << 4;
            ok = readSignature(value, c.author);
        } else if (key == "committer") {
            bit = 1u << 5;
            ok = readSignature(value, c.committer);
        } else if (key == "conflict") {
            bit = 1u << 6;
            ok = readBool(value, c.conflict);
        } else if (key == "empty") {
            bit = 1u << 7;
            ok = readBool(value, c.empty);
        } else if (key == "immutable") {
            bit = 1u << 8;
            ok = readBool(value, c.immutable);
        } else if (key == "local_bookmarks") {
            bit = 1u << 9;
            ok = readList(value, c.localBookmarks, readRef);
        } else if (key == "remote_bookmarks") {
            bit = 1u << 10;
            ok = readList(value, c.remoteBookmarks, readRef);
        } else if (key == "working_copy") {
            bit = 1u << 11;
            ok = readBool(value, c.workingCopy);
        } else if (key == "changed_files") {
            bit = 1u << 12;
            ok = readList(value, c.changedFiles, readChangedFile);
        }
        if (!ok || (seen & bit))
            return std::nullopt;
        seen |= bit;
    }
    if (seen != (1u << 13) - 1)
        return std::nullopt;
    return c;
}

} // namespace kelvo
