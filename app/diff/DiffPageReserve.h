#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kelvo {

class DiffPageView;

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

    // Makes a view and starts loading its page, unless one is kept already. The web engine's
    // module is waited for here when it is still loading.
    void prepare();
    // Prepares a view once the web engine's module has loaded, which this starts when it has not:
    // the window's thread does not wait for the module here. The view is made in steps, each in a
    // turn of the window's event loop of its own (the page's graphics, the web engine, the view), so
    // that clicks and keys are answered between them.
    void prepareOnceLoaded();
    bool hasPreparedView() const { return !widget_.isNull(); }
    DiffPageView* preparedView() const;
    // The kept view (a new one when none is kept), moved into `parent`, which owns it from then on;
    // nothing when the web engine's module could not be loaded (DiffPages::loadError()).
    DiffPageView* take(QWidget* parent);
    // Keeps `view` for the next column that opens (one is kept; another is let go).
    void giveBack(DiffPageView* view);
    // The window is closing: nothing is kept any more, and views given back go with their columns.
    void release();

private:
    void prepareStep(int step);

    QPointer<QWidget> holder_;
    // The kept view and its widget, which tells whether it still exists.
    DiffPageView* view_ = nullptr;
    QPointer<QWidget> widget_;
};

} // namespace kelvo
