#pragma once

#include <QException>
#include <QString>

#include <utility>

namespace kelvo {

// A file or database of the persistence layer could not be written, listed or opened. The message is
// a whole sentence naming the file and the system's reason.
class PersistenceError : public QException {
public:
    explicit PersistenceError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return "kelvo::PersistenceError"; }
    void raise() const override { throw *this; }
    PersistenceError* clone() const override { return new PersistenceError(*this); }

private:
    QString message_;
};

} // namespace kelvo
