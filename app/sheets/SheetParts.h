#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QProgressBar;

namespace kelvo {

// The building blocks the workflow sheets share: texts in the roles the sheets name (secondary,
// headline, caption, monospaced command lines), coloured notes that follow the light or dark
// palette, the sheets' symbols and their two-line warnings.
namespace sheetParts {

enum class Tone { primary, secondary, orange, red };
enum class Size { body, title, headline, callout, caption, caption2, subheadline };

// A label whose colour is recomputed from its palette, so that a switch between light and dark
// keeps it readable.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString& text, Tone tone, QWidget* parent = nullptr);
    Tone tone() const { return tone_; }
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone tone_;
    bool applying_ = false;
};

// A plain text (never rich text), word-wrapped unless `wrap` is false.
ToneLabel* text(const QString& text, Size size = Size::body, Tone tone = Tone::primary, bool bold = false,
                bool selectable = false, bool wrap = true);
// An exact command line or an ID list: monospaced caption, selectable, not wrapped.
ToneLabel* monospaced(const QString& text, Tone tone = Tone::primary);
void setSize(QWidget* widget, Size size, bool bold = false);

// The icon of one of the sheets' named symbols ("exclamationmark.triangle", "checkmark.circle",
// "bookmark", "arrow.triangle.branch", "arrow.turn.down.right", "lock", "doc", "circle.fill"),
// drawn here in the given colour so that it reads the same on every desktop theme.
QIcon symbol(const QString& name, const QColor& color, int size = 16);
QColor toneColor(const QPalette& palette, Tone tone);

// A row of a symbol and a text, both in the tone's colour.
QWidget* symbolLabel(const QString& symbolName, const QString& text, Tone tone, Size size, bool bold = false);
// The two-line warning: an orange bold title with the warning symbol, then the detail in the
// secondary style.
QWidget* warning(const QString& title, const QString& detail);
// "Other working directories need refreshing" with staleWorkspacesAdvice, for the workspaces jj
// calls stale after a run; null when there are none.
QString staleWorkspacesAdvice(const QStringList& names);
QWidget* staleWorkspacesWarning(const QStringList& names);
// The same warning added at the end of a receipt view's column.
void addStaleWorkspacesWarning(QWidget* receipt, const QStringList& names);
// A small indeterminate progress indicator beside a secondary text, centred.
QWidget* progressRow(const QString& text, int minimumHeight);
// "Before: <operation ID>" and the like: the prefix, then the full ID in a read-only, frameless line
// that scrolls sideways, so that an ID wider than the sheet is neither wrapped nor cut and copies
// whole.
QWidget* idLine(const QString& prefix, const QString& id, Size size = Size::body);
// A panel behind grouped rows: a rounded rectangle in the faintest text colour at `opacity`.
QWidget* roundedBox(double opacity, int radius);
// An empty-state view: a large symbol, a title and an optional description, centred.
QWidget* emptyState(const QString& title, const QString& symbolName, const QString& description = {});

} // namespace sheetParts
} // namespace kelvo
