#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

namespace kelvo {

// One field of a protocol-buffer message as jj writes its state files: a number, and either a
// whole number (varint and fixed wire types) or bytes (the length-delimited one: a string, bytes
// or a nested message).
struct ProtoField {
    quint64 number = 0;
    int wireType = 0;
    quint64 value = 0;
    QByteArrayView bytes;
};

// Calls `each` for every field of `message`, in order, until it returns false. Every field is
// walked by its wire type, so no field is taken for another. False when the message is cut short,
// holds a wire type jj never writes (groups), or `each` stopped.
bool forEachProtoField(QByteArrayView message, const std::function<bool(const ProtoField&)>& each);

} // namespace kelvo
