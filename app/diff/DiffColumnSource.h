#pragma once

#include "app/diff/DiffColumnModel.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kelvo {

// The diff text of the last load: a git-format diff, or the error of a failed read.
struct DiffText {
    std::optional<QString> patch;
    std::optional<QString> error;
    bool operator==(const DiffText&) const = default;
};

// What the diff column reads from its window and asks of it: the selection, lookups in the loaded
// repository state, the diff text and whether a load runs. The window's view model provides it.
class DiffColumnSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DiffSelection diffSelection() const = 0;
    virtual DiffLookup diffLookup() const = 0;
    virtual DiffText diffText() const = 0;
    virtual bool isDiffLoading() const = 0;
    // Starts the load; the result arrives through diffChanged().
    virtual void loadDiff(const DiffLoadRequest::Value& request) = 0;

signals:
    // The selection or the loaded repository state changed.
    void selectionChanged();
    // The diff text or the loading flag changed.
    void diffChanged();
};

} // namespace kelvo
