#pragma once

#include "app/board/RoutingRulesEditor.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kelvo {

// The "routes" strip of a column's header: a collapsible list of the bookmark's file routing
// rules, each with an enable box, an editable glob and a remove button. Every edit reports the
// whole new list; the strip shows whatever list it is given next. Its editor (open state and
// drafts) belongs to the column, so that a new list keeps what the user is typing.
class RoutingRulesStrip : public QWidget {
    Q_OBJECT

public:
    using Report = std::function<void(const QList<FileRoutingRule>&)>;

    RoutingRulesStrip(RoutingRulesEditor* editor, QWidget* parent = nullptr);

    void setRules(const QList<FileRoutingRule>& rules, const QString& bookmarkName, Report report);
    // A pattern field holds keyboard focus.
    bool isTyping() const;
    // The last refusal, shown under the rules; empty when none.
    QString errorText() const;

signals:
    // A pattern field lost focus or was submitted: the column may show inputs that waited.
    void editingFinished();

private:
    void rebuild();
    void report(const std::optional<QList<FileRoutingRule>>& rules);

    RoutingRulesEditor* editor_;
    QList<FileRoutingRule> rules_;
    QString bookmarkName_;
    Report report_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* rows_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QToolButton* add_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace kelvo
