#pragma once
// A state log printed by two jj processes at once, each printing one part of every record
// (JJTemplateBuilder::stateLogTemplateHalves) for the same commits in the same order. The records
// are joined in order as soon as both of their parts have come, and handed on as the bytes one
// process would have printed.
#include <QByteArray>

#include <functional>
#include <mutex>

namespace kelvo {

class StateLogHalves {
public:
    // `joined` gets pieces of whole joined records, one call at a time, in order; it is called on
    // whichever thread handed over the part that completed them.
    StateLogHalves(char recordEnd, std::function<void(QByteArray)> joined);
    StateLogHalves(const StateLogHalves&) = delete;
    StateLogHalves& operator=(const StateLogHalves&) = delete;

    // Pieces of each process's output, each ending at a record's end (but for a last piece);
    // the two may be called from two threads at once.
    void takeFirst(QByteArray piece);
    void takeSecond(QByteArray piece);

    // After both processes ended: false when one printed records or bytes that the other had no
    // part for (the two did not print the same log); what was joined stands either way.
    bool finish();

private:
    void take(QByteArray& into, qsizetype& start, QByteArray piece);

    char recordEnd_;
    std::function<void(QByteArray)> joined_;
    std::mutex mutex_;
    // The bytes of each side not joined yet, from its start: whole records, and at most a last
    // partial one. What was joined is dropped only once it is most of the buffer, so that a side
    // far ahead of the other is not moved down again for every piece of the other.
    QByteArray first_;
    QByteArray second_;
    qsizetype firstStart_ = 0;
    qsizetype secondStart_ = 0;
};

} // namespace kelvo
