#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

#include <utility>

namespace kelvo {

// The one base of the system's errors. Each carries the whole sentence that the user reads, given
// by message() and, as UTF-8, by what(), so that a log line or an error handed across threads
// never shows a type name. It derives from QException so that it crosses QtConcurrent intact.
class Error : public QException {
public:
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

protected:
    explicit Error(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}

private:
    QString message_;
    QByteArray what_;
};

// The base of one concrete error type: throws and copies itself as that type, as QtConcurrent
// needs to carry it from a job to the thread that waits for it.
template <typename Derived> class ErrorOf : public Error {
public:
    void raise() const override { throw static_cast<const Derived&>(*this); }
    Error* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }

protected:
    using Error::Error;
};

} // namespace kelvo
