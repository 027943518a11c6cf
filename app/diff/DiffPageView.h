#pragma once

#include "app/diff/PierreFileEntries.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace kelvo {

// A diff page as the window's columns and sheets use it. The page itself runs in the web engine,
// which lives in a library of its own that Kelvo loads after its first board (DiffPages): nothing
// outside that library names the engine's classes.
class DiffPageView {
public:
    virtual ~DiffPageView() = default;

    // The widget that shows the page; it owns this view.
    virtual QWidget* widget() = 0;
    // The data to show; absent counts as empty.
    virtual void setData(const std::optional<QString>& patchText,
                         const std::optional<QList<PierreFileEntry>>& fileEntries) = 0;
    // Whether newer data are being read: the page says so until they come (or until this is
    // turned off again), rather than showing an empty file list for a patch not read yet.
    virtual void setLoading(bool loading) = 0;
};

} // namespace kelvo
