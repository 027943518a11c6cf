/*
 * Shows a bookmark's routing rules as rows of widgets and turns clicks and typing into new rule
 * lists. setRules() stores the list and the callback, and rebuild() makes the rows afresh from
 * that list and the editor's drafts. An edit goes to the editor, whose answer is passed to the
 * callback; rules_ itself changes only when setRules() is called again, so an edit is settled once
 * the owner hands a list back.
 */
#include "app/board/RoutingRulesStrip.h"
#include "app/shell/PlainText.h"

#include "app/board/ColumnStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace kelvo {

RoutingRulesStrip::RoutingRulesStrip(RoutingRulesEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 2, 0, 0);
    layout_->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("routesToggle"));
    toggle_->setAutoRaise(true);
    toggle_->setFont(ColumnStyle::caption2(font()));
    toggle_->setToolTip(ColumnTexts::routesHelp());
    toggle_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(toggle_, &QToolButton::clicked, this, [this] {
        editor_->toggleExpanded();
        rebuild();
    });
    add_ = ColumnStyle::iconButton(this, QStringLiteral("addRoute"), QStringLiteral("list-add"), ColumnStyle::Glyph::add,
                                   QStringLiteral("Add routing pattern"));
    add_->setToolTip(QStringLiteral("Add routing pattern"));
    connect(add_, &QToolButton::clicked, this, [this] {
        // addRoute() also opens the strip in the editor, so the rebuild below is needed even if
        // the report brings no new list.
        const auto next = editor_->addRoute(rules_, bookmarkName_);
        report(next);
        rebuild();
    });
    header->addWidget(toggle_);
    header->addStretch(1);
    header->addWidget(add_);
    layout_->addLayout(header);
    // The label is in no layout yet: rebuild() puts it below the rows.
    error_ = plainLabel({}, this);
    error_->setObjectName(QStringLiteral("routeError"));
    error_->setWordWrap(true);
    error_->setFont(ColumnStyle::caption2(font()));
    QPalette pal = error_->palette();
    pal.setColor(QPalette::WindowText, ColumnStyle::tone(ColumnTone::red, palette()));
    error_->setPalette(pal);
    error_->hide();
}

void RoutingRulesStrip::setRules(const QList<FileRoutingRule>& rules, const QString& bookmarkName, Report report)
{
    rules_ = rules;
    bookmarkName_ = bookmarkName;
    report_ = std::move(report);
    rebuild();
}

bool RoutingRulesStrip::isTyping() const
{
    // focusWidget() names the child that last had focus within the strip, even when focus has
    // since moved elsewhere, hence the hasFocus() test as well.
    const QWidget* focus = focusWidget();
    return focus && qobject_cast<const QLineEdit*>(focus) && isAncestorOf(focus) && focus->hasFocus();
}

QString RoutingRulesStrip::errorText() const
{
    // isHidden() tells whether the label itself was hidden, so a refusal is still answered while
    // the whole strip is out of view.
    return error_->isHidden() ? QString() : error_->text();
}

void RoutingRulesStrip::report(const std::optional<QList<FileRoutingRule>>& rules)
{
    // No list means nothing changed; an empty list is a real report, as after the last route is
    // removed.
    if (rules && report_)
        report_(*rules);
}

void RoutingRulesStrip::rebuild()
{
    const bool open = editor_->isOpen(rules_);
    QString label = (open ? QStringLiteral("\u25be routes") : QStringLiteral("\u25b8 routes"));
    if (!rules_.isEmpty())
        label += " " + ColumnTexts::routesCount(rules_);
    toggle_->setText(label);
    add_->setVisible(open);
    if (rows_) {
        // A row's own signal may have led here: the old rows go once it has returned.
        layout_->removeWidget(rows_);
        // Out of the layout the old rows are still children of the strip and would be painted over
        // the new ones until they are deleted.
        rows_->hide();
        rows_->deleteLater();
        rows_ = nullptr;
    }
    // isOpen() is true whenever there are rules, so this is the case of an empty list, with the
    // strip open or closed.
    if (!open || rules_.isEmpty()) {
        layout_->removeWidget(error_);
        layout_->addWidget(error_);
        return;
    }
    rows_ = new QWidget(this);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    for (const FileRoutingRule& rule : rules_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* enabled = new QCheckBox(rows_);
        enabled->setObjectName(QStringLiteral("routeEnabled"));
        // Set before toggled is connected, or building a row for an enabled rule would itself
        // report an edit.
        enabled->setChecked(rule.enabled);
        enabled->setToolTip(rule.enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        enabled->setAccessibleName(QStringLiteral("Route enabled"));
        // The handlers keep the id and look it up in rules_ when they run, so they work on the
        // list as it is by then.
        const QUuid id = rule.id;
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { report(editor_->toggleRoute(rules_, id, on)); });
        auto* pattern = new QLineEdit(editor_->fieldText(rule), rows_);
        pattern->setObjectName(QStringLiteral("routePattern"));
        pattern->setPlaceholderText(QStringLiteral("src/auth/**"));
        pattern->setFont(ColumnStyle::caption2(font()));
        pattern->setAccessibleName(QStringLiteral("Routing pattern"));
        // A typed pattern that is not stored yet is marked, also after the field lost focus.
        const auto markUnsaved = [this, pattern, stored = rule.pattern](const QString& text) {
            // Typing back to the stored pattern clears the mark, though the draft stays in the
            // editor until Return drops it.
            const bool unsaved = text != stored;
            pattern->setStyleSheet(unsaved ? QStringLiteral("QLineEdit { border: 1px solid %1; }")
                                                 .arg(ColumnStyle::tone(ColumnTone::orange, palette()).name())
                                           : QString());
            pattern->setToolTip(unsaved ? QStringLiteral("Unsaved \u2014 press Return to keep this pattern") : QString());
        };
        if (editor_->hasDraft(id))
            markUnsaved(editor_->fieldText(rule));
        connect(pattern, &QLineEdit::textEdited, this, [this, id, markUnsaved](const QString& text) {
            editor_->setDraft(id, text);
            markUnsaved(text);
        });
        connect(pattern, &QLineEdit::returnPressed, this, [this, rule] {
            const auto commit = editor_->commitPattern(rules_, rule);
            // A refusal carries no list, so nothing is reported and the row stays with its draft.
            // The label lies outside rows_, so it survives a rebuild that the report may set off.
            error_->setText(commit.error.value_or(QString()));
            error_->setVisible(commit.error.has_value());
            report(commit.report);
            if (!commit.error)
                emit editingFinished();
        });
        // The signal is queued, not emitted here, so that whatever the column does in answer, such
        // as replacing the rows, runs after the field has finished with its own event.
        connect(pattern, &QLineEdit::editingFinished, this, [this] {
            // Leaving the field keeps its draft; the column may now show inputs that waited.
            QMetaObject::invokeMethod(this, &RoutingRulesStrip::editingFinished, Qt::QueuedConnection);
        });
        auto* remove = ColumnStyle::iconButton(rows_, QStringLiteral("removeRoute"), QStringLiteral("list-remove"),
                                               ColumnStyle::Glyph::remove, QStringLiteral("Remove route"));
        remove->setToolTip(QStringLiteral("Remove route"));
        connect(remove, &QToolButton::clicked, this, [this, id] { report(editor_->deleteRoute(rules_, id)); });
        row->addWidget(enabled);
        row->addWidget(pattern, 1);
        row->addWidget(remove);
        rowsLayout->addLayout(row);
    }
    layout_->addWidget(rows_);
    // The new rows were appended after the label, so it is taken out and appended again to stay
    // beneath them.
    layout_->removeWidget(error_);
    layout_->addWidget(error_);
}

} // namespace kelvo
