#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kelvo {

class WebDiffView;

// The web diff view of one repository window, kept ready while no diff column shows it. The first
// diff view of a process starts the web engine and loads the page, which takes seconds: the window
// prepares it in the background once its board is up, and a diff column takes it when it opens and
// gives it back when it closes, so that showing a diff never waits for the page again.
class DiffPageReserve : public QObject {
    Q_OBJECT

public:
    // `holder` keeps the view, hidden, while no column shows it; it is the window, so that the view
    // never leaves its top-level window.
    explicit DiffPageReserve(QWidget* holder);
    ~DiffPageReserve() override;

    // Makes a view and starts loading its page, unless one is kept already.
    void prepare();
    bool hasPreparedView() const { return !view_.isNull(); }
    WebDiffView* preparedView() const;
    // The kept view (a new one when none is kept), moved into `parent`, which owns it from then on.
    WebDiffView* take(QWidget* parent);
    // Keeps `view` for the next column that opens (one is kept; another is let go).
    void giveBack(WebDiffView* view);
    // The window is closing: nothing is kept any more, and views given back go with their columns.
    void release();

private:
    QPointer<QWidget> holder_;
    QPointer<WebDiffView> view_;
};

} // namespace kelvo
