/*
 * Walks a message's fields with one cursor, which both reader lambdas share and advance. The key's
 * wire type picks how the payload is read. Each field goes to `each` before the next key is read,
 * so the fields ahead of a malformed one have already been handed over when false comes back.
 */
#include "ZUVer/gateway/internal/ProtoFields.h"

#include <optional>

namespace kelvo {

bool forEachProtoField(QByteArrayView message, const std::function<bool(const ProtoField&)>& each)
{
    qsizetype at = 0;
    // Seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300. Ten bytes without
    // a final one give nothing.
    const auto varint = [&]() -> std::optional<quint64> {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at < message.size(); shift += 7) {
            const auto byte = quint8(message.at(at++));
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    };
    const auto fixed = [&](qsizetype width) -> std::optional<quint64> {
        if (message.size() - at < width)
            return std::nullopt;
        quint64 value = 0;
        for (qsizetype i = 0; i < width; ++i)
            value |= quint64(quint8(message.at(at + i))) << (8 * i);
        at += width;
        return value;
    };
    while (at < message.size()) {
        const std::optional<quint64> key = varint();
        if (!key)
            return false;
        ProtoField field;
        field.number = *key >> 3;
        field.wireType = int(*key & 7);
        std::optional<quint64> value;
        switch (field.wireType) {
        case 0:
            value = varint();
            break;
        case 1:
            value = fixed(8);
            break;
        case 5:
            value = fixed(4);
            break;
        case 2: {
            const std::optional<quint64> length = varint();
            // Compared unsigned before the cast, since a huge length would turn negative as
            // qsizetype.
            if (!length || *length > quint64(message.size() - at))
                return false;
            field.bytes = message.sliced(at, qsizetype(*length));
            at += qsizetype(*length);
            value = *length;
            break;
        }
        default:
            return false;
        }
        if (!value)
            return false;
        field.value = *value;
        if (!each(field))
            return false;
    }
    return true;
}

} // namespace kelvo
