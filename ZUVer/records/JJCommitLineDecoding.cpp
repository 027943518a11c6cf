#include "ZUVer/records/JJRecords.h"

#include "ZUVer/records/JJTemplateBuilder.h"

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

// Reads an object whose every key `readField` knows. `readField(key, value, bit)` reads one
// field, sets `bit` to that key's own bit and fails for an unknown key or a value of another
// type. A key seen twice fails too; the keys of `required` must all be there.
template <typename ReadField> bool readFields(const element& value, unsigned required, ReadField readField)
{
    object fields;
    if (value.get_object().get(fields))
        return false;
    unsigned seen = 0;
    for (const auto field : fields) {
        unsigned bit = 0;
        if (!readField(std::string_view(field.key), field.value, bit) || (seen & bit))
            return false;
        seen |= bit;
    }
    return (seen & required) == required;
}

bool readSignature(const element& value, JJSignature& out)
{
    return readFields(value, 7, [&](std::string_view key, const element& v, unsigned& bit) {
        if (key == "name") {
            bit = 1;
            return readString(v, out.name);
        }
        if (key == "email") {
            bit = 2;
            return readString(v, out.email);
        }
        if (key == "timestamp") {
            bit = 4;
            return readString(v, out.timestamp);
        }
        return false;
    });
}

bool readRef(const element& value, JJCommitRef& out)
{
    return readFields(value, 1, [&](std::string_view key, const element& v, unsigned& bit) {
        if (key == "name") {
            bit = 1;
            return readString(v, out.name);
        }
        if (key == "remote") {
            bit = 2;
            if (v.is_null())
                return true;
            QString remote;
            const bool ok = readString(v, remote);
            out.remote = remote;
            return ok;
        }
        if (key == "target") {
            bit = 4;
            return v.is_null() || readTargets(v, out.target);
        }
        if (key == "tracking_target") {
            bit = 8;
            if (v.is_null())
                return true;
            QStringList targets;
            const bool ok = readTargets(v, targets);
            out.trackingTarget = targets;
            return ok;
        }
        return false;
    });
}

bool readChangedFile(const element& value, ChangedFile& out)
{
    return readFields(value, 3, [&](std::string_view key, const element& v, unsigned& bit) {
        if (key == "path") {
            bit = 1;
            return readString(v, out.path);
        }
        if (key == "status") {
            bit = 2;
            return readString(v, out.status);
        }
        if (key == "lines_added") {
            bit = 4;
            return v.is_null();
        }
        if (key == "lines_removed") {
            bit = 8;
            return v.is_null();
        }
        return false;
    });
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

// One of the fields that can change while the commit stays the same, read into `c`: nothing when
// `key` names none of them, otherwise whether it read. Their bits are `first` and the four above it,
// in the commit template's order.
std::optional<bool> readFieldOfTheOperation(std::string_view key, const element& value, JJCommit& c, unsigned first,
                                            unsigned& bit)
{
    if (key == "immutable") {
        bit = first;
        return readBool(value, c.immutable);
    }
    if (key == "local_bookmarks") {
        bit = first << 1;
        return readList(value, c.localBookmarks, readRef);
    }
    if (key == "remote_bookmarks") {
        bit = first << 2;
        return readList(value, c.remoteBookmarks, readRef);
    }
    if (key == "working_copy") {
        bit = first << 3;
        return readBool(value, c.workingCopy);
    }
    if (key == "changed_files") {
        bit = first << 4;
        return readList(value, c.changedFiles, readChangedFile);
    }
    return std::nullopt;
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
    JJCommit c;
    const auto readField = [&c](std::string_view key, const element& value, unsigned& bit) {
        if (key == "commit_id") {
            bit = 1u << 0;
            return readString(value, c.commitID);
        }
        if (key == "change_id") {
            bit = 1u << 1;
            return readString(value, c.changeID);
        }
        if (key == "parents") {
            bit = 1u << 2;
            return readStringList(value, c.parents);
        }
        if (key == "description") {
            bit = 1u << 3;
            return readString(value, c.description);
        }
        if (key == "author") {
            bit = 1u << 4;
            return readSignature(value, c.author);
        }
        if (key == "committer") {
            bit = 1u << 5;
            return readSignature(value, c.committer);
        }
        if (key == "conflict") {
            bit = 1u << 6;
            return readBool(value, c.conflict);
        }
        if (key == "empty") {
            bit = 1u << 7;
            return readBool(value, c.empty);
        }
        return readFieldOfTheOperation(key, value, c, 1u << 8, bit).value_or(false);
    };
    if (!readFields(root, (1u << 13) - 1, readField))
        return std::nullopt;
    return c;
}

namespace {

constexpr std::string_view commitIDHead = R"({"commit_id":")";

} // namespace

bool JJCommit::isKnownJsonLine(QByteArrayView line)
{
    const std::string_view text(line.data(), size_t(line.size()));
    if (!text.starts_with(commitIDHead))
        return false;
    // A commit ID is hexadecimal: its string holds no escaped quote.
    const size_t idEnd = text.find('"', commitIDHead.size());
    return idEnd != std::string_view::npos
           && text.substr(idEnd + 1).starts_with(JJTemplateBuilder::knownRecordMark);
}

std::optional<JJCommit> JJCommit::fromKnownJsonLine(QByteArrayView line, const CommitsByID& earlier, bool& unknown)
{
    unknown = false;
    if (!isKnownJsonLine(line))
        return std::nullopt;
    // Unlike a whole record's, a \u escape is read here too: jj escapes so only control
    // characters, which both JSON readers read alike, and a known record has no other reader.
    element root;
    if (lineParser().parse(line.data(), size_t(line.size())).get(root))
        return std::nullopt;
    // The fields of the operation are read into a record of their own first: the earlier record
    // is looked up once the line is known to be whole.
    JJCommit fields;
    const auto readField = [&fields](std::string_view key, const element& value, unsigned& bit) {
        if (key == "commit_id") {
            bit = 1u << 0;
            return readString(value, fields.commitID);
        }
        if (key == "known") {
            bit = 1u << 1;
            bool known = false;
            return readBool(value, known) && known;
        }
        return readFieldOfTheOperation(key, value, fields, 1u << 2, bit).value_or(false);
    };
    // Only the ID and the mark are always there: a field of the operation that is not has its
    // usual value (false, or no bookmark or file).
    if (!readFields(root, (1u << 2) - 1, readField))
        return std::nullopt;
    const JJCommit* record = earlier.find(fields.commitID);
    if (!record) {
        unknown = true;
        return std::nullopt;
    }
    JJCommit c = *record;
    c.immutable = fields.immutable;
    c.localBookmarks = std::move(fields.localBookmarks);
    c.remoteBookmarks = std::move(fields.remoteBookmarks);
    c.workingCopy = fields.workingCopy;
    c.changedFiles = std::move(fields.changedFiles);
    return c;
}

} // namespace kelvo
