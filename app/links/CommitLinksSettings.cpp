/*
 * Builds the commit-link settings pane and keeps its widgets in step with a
 * CommitLinksSettingsModel, which holds the rules being edited. User input goes from a widget to a
 * model method; the model then emits a signal, and the refresh methods copy its state back into
 * the widgets. Those refreshes must not look like user input, so they block signals or rely on
 * textEdited, which programmatic changes do not emit. The build methods must run before any
 * refresh, because they create the widgets that the refreshes write to. Showing the pane reloads
 * the stored rules into the model.
 */
#include "app/links/CommitLinksSettings.h"
#include "app/shell/ReadableChrome.h"
#include "app/shell/PlainText.h"

#include "app/links/CommitLinkPlayground.h"
#include "app/links/CommitLinksSettingsModel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Lightness runs from 0 to 255, so a window at 127 counts as dark and one at 128 as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Mixes 60% text with 40% window per channel, so the result is muted in light and dark themes
// alike. Black text on a white window gives 0 * 0.6 + 1 * 0.4 = 0.4 in each channel, a dark grey.
QColor secondaryColour(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    return QColor::fromRgbF(text.redF() * 0.6f + window.redF() * 0.4f, text.greenF() * 0.6f + window.greenF() * 0.4f,
                            text.blueF() * 0.6f + window.blueF() * 0.4f);
}

// The lighter red is for dark windows and the deeper one for light windows, which keeps the text
// readable on both; warningColour() follows the same scheme.
QColor errorColour(const QPalette& palette) { return isDark(palette) ? QColor(0xff6b6b) : QColor(0xc62828); }
QColor warningColour(const QPalette& palette) { return isDark(palette) ? QColor(0xffb74d) : QColor(0xb35900); }
QColor accentColour(const QPalette& palette) { return palette.color(QPalette::Highlight); }

// Works on a copy of the widget's palette and sets it back, so other roles keep their colours. The
// palette change event this causes goes to the widget itself and not up to the pane, so calling it
// from changeEvent() does not recurse.
void setForeground(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

// Scales the widget's own point size by 0.85, so 10 pt becomes 8.5 pt. Pass a widget that still
// has the normal font; passing one already reduced would shrink it again.
QFont captionFont(const QWidget* widget)
{
    QFont f = widget->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

// A chain link drawn in the text colour, with a "+" badge for a disabled rule.
QIcon linkIcon(bool enabled, const QPalette& palette)
{
    QPixmap pixmap(32, 32);
    // A new QPixmap has undefined contents, so it must be cleared before anything is painted on
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::Text);
    painter.setPen(QPen(ink, 3));
    // Puts the origin at the centre of the 32 by 32 pixmap, so the chain turns about its middle.
    // Before rotation the two links span x from -13 to 2 and from -2 to 13; the overlap of 4 makes
    // them look joined.
    painter.translate(16, 16);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-13, -5, 15, 10), 5, 5);
    painter.drawRoundedRect(QRectF(-2, -5, 15, 10), 5, 5);
    // The badge is placed in plain pixmap coordinates, so the shift and rotation used for the
    // chain have to be undone first.
    painter.resetTransform();
    if (!enabled) {
        painter.setPen(Qt::NoPen);
        // A disc in the list's background colour hides the chain beneath the badge, so the plus
        // sign stands out. The disc starts at 17 and is 15 wide, which puts its centre, where the
        // strokes of the plus cross, at 24.5.
        painter.setBrush(palette.color(QPalette::Base));
        painter.drawEllipse(QRectF(17, 17, 15, 15));
        painter.setPen(QPen(ink, 2.5));
        painter.drawLine(QPointF(24.5, 20), QPointF(24.5, 29));
        painter.drawLine(QPointF(20, 24.5), QPointF(29, 24.5));
    }
    return QIcon(pixmap);
}

// Creates a wrapping label that shows its text literally. Rule names, captures and error messages
// can contain angle brackets, and QLabel's default format detection could take them for markup.
// The parent owns the label.
QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName, bool selectable = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setObjectName(QLatin1String(objectName));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The accessible name is set apart from the placeholder because the placeholder vanishes once the
// field has text, while a screen reader still needs to say what the field is.
QLineEdit* lineEdit(const QString& placeholder, const QString& accessibleName, QWidget* parent, const char* objectName)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(accessibleName);
    edit->setObjectName(QLatin1String(objectName));
    return edit;
}

QPushButton* button(const QString& text, QWidget* parent, const char* objectName)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(objectName));
    return b;
}

// QLineEdit::setText() moves the cursor to the end. While the user types in the middle of a field,
// the same text comes back through the model and refreshEditor(), and without this check each
// keystroke would throw the cursor to the end.
void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// The model is created in the initialiser list because the build methods read from it and connect
// to it. The widgets come next, then the model connections, and last a first refresh from the
// state the model starts with. The stored rules arrive later, when showEvent() calls load().
CommitLinksSettings::CommitLinksSettings(Preferences& preferences, QWidget* parent)
    : QWidget(parent), model_(new CommitLinksSettingsModel(preferences, this))
{
    setObjectName(QStringLiteral("commitLinksSettings"));
    resize(800, 700);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildLeft());
    splitter->addWidget(buildRight());
    // Extra width goes to the right side when the pane grows; the list keeps its width. The sizes
    // below add up to the initial width: 240 + 560 = 800.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 560});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Several model methods emit rulesChanged and then selectedChanged, so these refreshes can run
    // twice in a row. That works because each one sets the widgets from the model's current state
    // instead of applying a difference.
    connect(model_, &CommitLinksSettingsModel::rulesChanged, this, [this] {
        refreshList();
        refreshEditor();
        refreshButtons();
    });
    connect(model_, &CommitLinksSettingsModel::selectedChanged, this, [this] {
        refreshList();
        refreshEditor();
        refreshButtons();
    });
    // Neither signal touches the rules: one reports the preset fields, the other the stored text
    // or a save outcome. Just the button states and the two messages below the playground depend
    // on them.
    connect(model_, &CommitLinksSettingsModel::formChanged, this, &CommitLinksSettings::refreshButtons);
    connect(model_, &CommitLinksSettingsModel::configurationChanged, this, &CommitLinksSettings::refreshButtons);
    // The buttons are refreshed too because canSave() depends on whether the playground run has
    // finished and whether it found errors.
    connect(model_, &CommitLinksSettingsModel::resultsChanged, this, [this] {
        refreshResults();
        refreshButtons();
    });

    // The order a keyboard user meets the controls: the list and its buttons, the presets, the
    // rule editor, the playground, then Revert and Save.
    QWidget* order[] = {list_,        addRegex_, remove_,      moveUp_,      moveDown_,    workspace_,
                        prefixes_,    addLinear_, project_,    repositoryPath_, addRepositoryIssues_, enabled_,
                        name_,        pattern_,  webTemplate_, appTemplate_, preferApp_,  ruleRepositoryPath_,
                        sample_,      revert_,   save_};
    // setTabOrder() links one pair at a time, so the loop starts at 1 and joins each widget to the
    // one before it: 21 widgets give 20 links. Every pointer in the array must already be set, and
    // a new control needs a place here to be reached in sequence.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Colours and fonts are applied once here and again by changeEvent() when the palette changes.
    applyColours();
    refreshList();
    refreshEditor();
    refreshButtons();
    refreshResults();
}

// Creates the rule list, its buttons and the footnote. The returned widget starts as a child of
// the pane and is reparented when the constructor adds it to the splitter.
QWidget* CommitLinksSettings::buildLeft()
{
    auto* left = new QWidget(this);
    left->setMinimumWidth(220);
    left->setMaximumWidth(280);
    auto* layout = new QVBoxLayout(left);

    list_ = new QListWidget(left);
    list_->setObjectName(QStringLiteral("rules"));
    list_->setAccessibleName(QStringLiteral("Commit link rules"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);
    // The row is -1 when no item is current, hence the range check. refreshList() blocks this
    // signal while it rebuilds the rows. The model is given the rule's id and not the row, since a
    // row number changes when rules move.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < model_->rules().size())
            model_->select(model_->rules()[row].id);
    });

    auto* row1 = new QHBoxLayout;
    addRegex_ = button(QStringLiteral("Add Regex"), left, "addRegex");
    remove_ = button(QStringLiteral("Remove"), left, "remove");
    row1->addWidget(addRegex_);
    row1->addWidget(remove_);
    layout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    moveUp_ = button(QStringLiteral("Move Up"), left, "moveUp");
    moveDown_ = button(QStringLiteral("Move Down"), left, "moveDown");
    row2->addWidget(moveUp_);
    row2->addWidget(moveDown_);
    layout->addLayout(row2);
    listFootnote_ = plainLabel(listFootnote, left, "listFootnote");
    layout->addWidget(listFootnote_);

    connect(addRegex_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::addRegex);
    connect(remove_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::remove);
    // The offset counts rows towards the end of the list, so -1 moves the rule up. The model
    // ignores a move that would leave the list.
    connect(moveUp_, &QPushButton::clicked, this, [this] { model_->move(-1); });
    connect(moveDown_, &QPushButton::clicked, this, [this] { model_->move(1); });
    return left;
}

// Stacks the presets, the rule editor, the playground, the messages and the Revert and Save
// buttons in one scrolling column. The preset fields feed the model's add methods; they do not
// edit the selected rule.
QWidget* CommitLinksSettings::buildRight()
{
    auto* scroll = new QScrollArea(this);
    scroll->setMinimumWidth(480);
    // Lets the content follow the viewport's width, so the wrapped labels and the fields reflow
    // with the pane. The vertical bar below stays visible, so that width does not jump when
    // playground results make the column taller or shorter.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(16);

    auto* heading = plainLabel(title, content, "title");
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    subtitle_ = plainLabel(subtitle, content, "subtitle");
    layout->addWidget(subtitle_);

    auto* linear = new QGroupBox(QStringLiteral("Add Linear"), content);
    auto* linearLayout = new QVBoxLayout(linear);
    linearLayout->setContentsMargins(4, 4, 4, 4);
    workspace_ = lineEdit(QStringLiteral("Workspace slug (e.g. acme)"), QStringLiteral("Workspace slug"), linear, "workspace");
    prefixes_ = lineEdit(QStringLiteral("Issue prefixes, comma separated"), QStringLiteral("Issue prefixes"), linear,
                         "prefixes");
    // Shows the model's starting prefixes. It runs before the connection below, so the text is not
    // sent back to setPrefixes().
    prefixes_->setText(model_->prefixes());
    addLinear_ = button(QStringLiteral("Add Linear Rule"), linear, "addLinear");
    linearLayout->addWidget(workspace_);
    linearLayout->addWidget(prefixes_);
    linearLayout->addWidget(addLinear_, 0, Qt::AlignLeft);
    layout->addWidget(linear);
    // textChanged suits the preset fields, since no refresh writes to them and there is no echo to
    // avoid. Each change makes the model emit formChanged, which enables or disables the add
    // buttons.
    connect(workspace_, &QLineEdit::textChanged, model_, &CommitLinksSettingsModel::setWorkspace);
    connect(prefixes_, &QLineEdit::textChanged, model_, &CommitLinksSettingsModel::setPrefixes);
    connect(addLinear_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::addLinear);

    auto* issues = new QGroupBox(QStringLiteral("Repository Issues"), content);
    auto* issuesLayout = new QVBoxLayout(issues);
    issuesLayout->setContentsMargins(4, 4, 4, 4);
    project_ = lineEdit(QStringLiteral("Project URL (e.g. https://github.com/org/repo)"), QStringLiteral("Project URL"),
                        issues, "project");
    repositoryPath_ = lineEdit(QStringLiteral("Local repository path"), QStringLiteral("Local repository path"), issues,
                               "repositoryPath");
    addRepositoryIssues_ = button(QStringLiteral("Add #123 Rule"), issues, "addRepositoryIssues");
    issuesLayout->addWidget(project_);
    issuesLayout->addWidget(repositoryPath_);
    issuesLayout->addWidget(addRepositoryIssues_, 0, Qt::AlignLeft);
    layout->addWidget(issues);
    connect(project_, &QLineEdit::textChanged, model_, &CommitLinksSettingsModel::setProject);
    connect(repositoryPath_, &QLineEdit::textChanged, model_, &CommitLinksSettingsModel::setRepositoryPath);
    connect(addRepositoryIssues_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::addRepositoryIssues);

    // Both boxes are created as children of the pane and moved into the scrolled content here, so
    // that they scroll with the rest.
    editor_ = buildEditor();
    editor_->setParent(content);
    layout->addWidget(editor_);
    QGroupBox* playground = buildPlayground();
    playground->setParent(content);
    layout->addWidget(playground);

    // Both messages start empty; refreshButtons() fills them and hides whichever has nothing to
    // say.
    unreadableNote_ = plainLabel(QString(), content, "unreadableNote");
    layout->addWidget(unreadableNote_);
    saveError_ = plainLabel(QString(), content, "saveError");
    layout->addWidget(saveError_);

    auto* actions = new QHBoxLayout;
    revert_ = button(QStringLiteral("Revert"), content, "revert");
    save_ = button(QStringLiteral("Save"), content, "save");
    save_->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    actions->addWidget(revert_);
    actions->addStretch(1);
    actions->addWidget(save_);
    layout->addLayout(actions);
    layout->addStretch(1);
    // Revert runs the same load() as showing the pane: it drops the draft and reads the stored
    // rules again.
    connect(revert_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::load);
    connect(save_, &QPushButton::clicked, model_, &CommitLinksSettingsModel::save);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut works while the pane or one of its children has the focus, so Ctrl+S elsewhere
    // in the host window is left alone.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // The Save button is disabled when canSave() is false, but the shortcut stays active, and
    // save() does not check for itself. The test therefore has to be made here.
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (model_->canSave())
            model_->save();
    });

    // The content's layout must be in place before setWidget() is called, otherwise the scroll
    // area would not show the content. The scroll area takes ownership of it.
    scroll->setWidget(content);
    return scroll;
}

// Creates the fields for the selected rule. Each one changes a single member of the rule through
// editSelected(), and refreshEditor() fills them when the selection or the rules change.
QGroupBox* CommitLinksSettings::buildEditor()
{
    auto* box = new QGroupBox(QStringLiteral("Rule"), this);
    box->setObjectName(QStringLiteral("ruleEditor"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);

    enabled_ = new QCheckBox(QStringLiteral("Enabled"), box);
    enabled_->setObjectName(QStringLiteral("enabled"));
    layout->addWidget(enabled_);
    auto* form = new QFormLayout;
    name_ = lineEdit(QStringLiteral("Name"), QStringLiteral("Name"), box, "name");
    pattern_ = lineEdit(QStringLiteral("Regex with named captures"), QStringLiteral("Regex with named captures"), box,
                        "pattern");
    pattern_->setFont(readableChrome::fixedFont());
    webTemplate_ = lineEdit(QStringLiteral("Browser URL template"), QStringLiteral("Browser URL template"), box,
                            "webTemplate");
    appTemplate_ = lineEdit(QStringLiteral("Linear app URI template (optional)"),
                            QStringLiteral("Linear app URI template (optional)"), box, "appTemplate");
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Regex"), pattern_);
    form->addRow(QStringLiteral("Browser URL"), webTemplate_);
    form->addRow(QStringLiteral("App URI"), appTemplate_);
    preferApp_ = new QCheckBox(QStringLiteral("Prefer desktop app (browser fallback)"), box);
    preferApp_->setObjectName(QStringLiteral("preferApp"));
    form->addRow(QString(), preferApp_);
    ruleRepositoryPath_ = lineEdit(QStringLiteral("Repository path (blank = all repositories)"),
                                   QStringLiteral("Repository path (blank = all repositories)"), box,
                                   "ruleRepositoryPath");
    form->addRow(QStringLiteral("Repository"), ruleRepositoryPath_);
    layout->addLayout(form);
    // Selectable, so the user can copy the example regex out of the help text.
    editorHelp_ = plainLabel(editorHelp, box, "editorHelp", true);
    layout->addWidget(editorHelp_);

    // toggled also fires when code calls setChecked(), so refreshEditor() blocks the signals of
    // both checkboxes while it shows a rule.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { editSelected([on](CommitLinkRule& r) { r.enabled = on; }); });
    connect(preferApp_, &QCheckBox::toggled, this,
            [this](bool on) { editSelected([on](CommitLinkRule& r) { r.preferApp = on; }); });
    // Ties a line edit to one string member of the rule through a pointer to member. textEdited
    // fires for typing but not for setText(), so filling the field is not taken for an edit. The
    // slot outlives this call and copies the member pointer; the inner lambda can capture by
    // reference because editSelected() runs it before returning.
    auto bind = [this](QLineEdit* edit, QString CommitLinkRule::*field) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { editSelected([&](CommitLinkRule& r) { r.*field = text; }); });
    };
    bind(name_, &CommitLinkRule::name);
    bind(pattern_, &CommitLinkRule::pattern);
    bind(webTemplate_, &CommitLinkRule::webTemplate);
    bind(appTemplate_, &CommitLinkRule::appTemplate);
    bind(ruleRepositoryPath_, &CommitLinkRule::repositoryPath);
    return box;
}

// Creates the sample field, its highlighted copy and an empty area for results, which
// refreshResults() fills after the model reports a run.
QGroupBox* CommitLinksSettings::buildPlayground()
{
    auto* box = new QGroupBox(QStringLiteral("Live Playground"), this);
    box->setObjectName(QStringLiteral("playground"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);
    sample_ = new QPlainTextEdit(box);
    sample_->setObjectName(QStringLiteral("sample"));
    sample_->setAccessibleName(QStringLiteral("Sample commit description"));
    sample_->setFont(readableChrome::fixedFont());
    sample_->setFixedHeight(70);
    // Tab moves on to the next control instead of typing a tab character, which would trap a
    // keyboard user in this field.
    sample_->setTabChangesFocus(true);
    // Set before the connection below, so showing the starting sample does not count as an edit.
    sample_->setPlainText(model_->sample());
    layout->addWidget(sample_);
    // A change here starts a new run in the model. Nothing writes the sample back into this field,
    // so the cursor stays put and there is no loop.
    connect(sample_, &QPlainTextEdit::textChanged, this, [this] { model_->setSample(sample_->toPlainText()); });

    // Made directly and not with plainLabel(), because refreshResults() gives it rich text to mark
    // the links.
    highlighted_ = new QLabel(box);
    highlighted_->setObjectName(QStringLiteral("highlightedSample"));
    highlighted_->setWordWrap(true);
    highlighted_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(highlighted_);

    // The results get a container and a layout of their own, so refreshResults() can empty that
    // layout without touching the sample or the footnote.
    auto* results = new QWidget(box);
    results_ = new QVBoxLayout(results);
    results_->setContentsMargins(0, 0, 0, 0);
    results_->setSpacing(8);
    layout->addWidget(results);

    playgroundFootnote_ = plainLabel(CommitLinkPlayground::footnote, box, "playgroundFootnote");
    layout->addWidget(playgroundFootnote_);
    return box;
}

// Applies a change to a copy of the selected rule and hands the copy to setRule(), which compares
// it with the stored rule and does nothing when they are equal. Without a selection the change is
// not called at all.
void CommitLinksSettings::editSelected(const std::function<void(CommitLinkRule&)>& change)
{
    const auto index = model_->selectedIndex();
    if (!index)
        return;
    CommitLinkRule rule = model_->rules()[*index];
    change(rule);
    model_->setRule(*index, rule);
}

// Reuses the existing items and adds or removes just the difference in number, then rewrites the
// text, icon and tooltip of each row and restores the selection from the model.
void CommitLinksSettings::refreshList()
{
    // Removing items and setting the current row both emit currentRowChanged. Unblocked, deleting
    // the current last row would make the list pick a neighbour and send that choice to the model
    // in the middle of this refresh.
    const QSignalBlocker blocker(list_);
    const QList<CommitLinkRule>& rules = model_->rules();
    // takeItem() hands the item to the caller, so it must be deleted here. Going from 5 items to 3
    // rules removes rows 4 and 3; the rows before them stay.
    while (list_->count() > rules.size())
        delete list_->takeItem(list_->count() - 1);
    while (list_->count() < rules.size())
        list_->addItem(new QListWidgetItem);
    for (qsizetype i = 0; i < rules.size(); ++i) {
        QListWidgetItem* item = list_->item(int(i));
        item->setText(rules[i].name);
        item->setIcon(linkIcon(rules[i].enabled, palette()));
        item->setToolTip(rules[i].enabled ? QString() : QStringLiteral("Disabled"));
        // The badge on the icon says nothing to a screen reader, so the disabled state is spelled
        // out in the accessible text.
        item->setData(Qt::AccessibleTextRole,
                      rules[i].enabled ? rules[i].name : rules[i].name + QStringLiteral(" (disabled)"));
    }
    const auto index = model_->selectedIndex();
    // A row of -1 leaves the list with no current item, which matches a model without a selection.
    list_->setCurrentRow(index ? int(*index) : -1);
}

// Copies the selected rule into the editor. With no rule the whole box is hidden and its fields
// keep their old text, which is replaced before the box is next used for a rule.
void CommitLinksSettings::refreshEditor()
{
    const CommitLinkRule* rule = model_->selectedRule();
    editor_->setVisible(rule != nullptr);
    if (!rule)
        return;
    // The blockers last until the method returns, so neither setChecked() call reaches
    // editSelected(). The line edits need none, as they are bound to textEdited.
    const QSignalBlocker b1(enabled_);
    const QSignalBlocker b2(preferApp_);
    enabled_->setChecked(rule->enabled);
    preferApp_->setChecked(rule->preferApp);
    setTextKeepingCursor(name_, rule->name);
    setTextKeepingCursor(pattern_, rule->pattern);
    setTextKeepingCursor(webTemplate_, rule->webTemplate);
    setTextKeepingCursor(appTemplate_, rule->appTemplate);
    setTextKeepingCursor(ruleRepositoryPath_, rule->repositoryPath);
}

// Sets the button states, the save error and the note on unreadable rules from the model. Each
// model signal connected in the constructor leads here, so it must stay cheap and repeatable.
void CommitLinksSettings::refreshButtons()
{
    remove_->setEnabled(model_->canRemove());
    moveUp_->setEnabled(model_->canMoveUp());
    moveDown_->setEnabled(model_->canMoveDown());
    addLinear_->setEnabled(model_->canAddLinear());
    addRepositoryIssues_->setEnabled(model_->canAddRepositoryIssues());
    save_->setEnabled(model_->canSave());
    saveError_->setText(model_->saveError());
    // An empty label would still take up room in the column, so it is hidden instead.
    saveError_->setVisible(!model_->saveError().isEmpty());
    const qsizetype unreadable = model_->unreadable().size();
    unreadableNote_->setText(
        unreadable == 0
            ? QString()
            : QStringLiteral("%1 stored rule entries could not be read and are not shown. Saving keeps their text "
                             "under \u201ckelvo.commitLinks.v1.unreadable\u201d.")
                  .arg(unreadable));
    // The note gives the number of entries; the tooltip adds the problems, one per line.
    unreadableNote_->setToolTip(plainTooltip(model_->unreadableProblems().join(u'\n')));
    unreadableNote_->setVisible(unreadable > 0);
}

// Rebuilds the highlighted sample and the list of errors, warnings and matches from scratch. The
// model emits resultsChanged both when a run starts and when its result arrives, so this runs at
// least twice for a completed run.
void CommitLinksSettings::refreshResults()
{
    const QPalette pal = palette();
    const QString sample = model_->sample();

    // The sample with its links in the accent colour and bold, built only from escaped pieces.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    // Marks how far the sample has been copied. For "See ABC-1 now" with a link at 4 of length 5,
    // the loop adds "See " plain and "ABC-1" bold, moves to 9, and the line after the loop adds "
    // now".
    qsizetype at = 0;
    for (const CommitLinkMatch::Range& r : CommitLinkPlayground::highlightedRanges(sample, model_->preview())) {
        // Skips a range that begins inside one already written, so the earlier one wins: after a
        // link from 4 to 9, one starting at 6 is dropped. Without this the length passed to mid()
        // would be negative and text would appear twice.
        if (r.location < at)
            continue;
        html += sample.mid(at, r.location - at).toHtmlEscaped();
        html += QStringLiteral("<b style=\"color:%1\">%2</b>")
                    .arg(accentColour(pal).name(), sample.mid(r.location, r.length).toHtmlEscaped());
        at = r.end();
    }
    html += sample.mid(at).toHtmlEscaped() + QStringLiteral("</span>");
    // The format is stated because QLabel would otherwise guess it from the text. The pre-wrap
    // style on the outer span keeps the sample's line breaks and runs of spaces.
    highlighted_->setTextFormat(Qt::RichText);
    highlighted_->setText(html);

    // takeAt() passes the layout item to the caller, and the item does not own its widget, so both
    // are deleted. Deleting a match block also deletes the labels inside it.
    while (QLayoutItem* item = results_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* host = results_->parentWidget();
    for (const QString& error : model_->errors()) {
        QLabel* line = plainLabel(error, host, "error", true);
        setForeground(line, errorColour(pal));
        results_->addWidget(line);
    }
    // Warnings are shown but do not hold back a save; canSave() looks at errors alone.
    for (const QString& warning : model_->warnings()) {
        QLabel* line = plainLabel(warning, host, "warning");
        setForeground(line, warningColour(pal));
        results_->addWidget(line);
    }
    // Appears below any errors or warnings too, so the user can tell that the sample produced no
    // link.
    if (model_->preview().isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("No matches"), host, "noMatches");
        setForeground(none, secondaryColour(pal));
        results_->addWidget(none);
    }
    // Each match gets one parent widget for its lines, so it forms a single item in the layout and
    // the clearing loop above removes it as a whole.
    for (const CommitLinkMatch& match : model_->preview()) {
        auto* block = new QWidget(host);
        block->setObjectName(QStringLiteral("match"));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        QLabel* titleLine = plainLabel(CommitLinkPlayground::titleLine(match), block, "matchTitle");
        QFont bold = captionFont(this);
        bold.setBold(true);
        titleLine->setFont(bold);
        lines->addWidget(titleLine);
        QLabel* captures = plainLabel(CommitLinkPlayground::captureLine(match), block, "matchCaptures", true);
        captures->setFont(captionFont(this));
        setForeground(captures, secondaryColour(pal));
        lines->addWidget(captures);
        QLabel* web = plainLabel(CommitLinkPlayground::urlText(match.webURL), block, "matchWeb", true);
        web->setFont(captionFont(this));
        lines->addWidget(web);
        // The app link is optional, and a match without one gets no line for it.
        if (match.appURL) {
            QLabel* app = plainLabel(CommitLinkPlayground::urlText(*match.appURL), block, "matchApp", true);
            app->setFont(captionFont(this));
            lines->addWidget(app);
        }
        results_->addWidget(block);
    }
}

// Gives the fixed labels colours mixed from the current palette. These are set explicitly and do
// not follow a theme change by themselves, so changeEvent() calls this again.
void CommitLinksSettings::applyColours()
{
    const QPalette pal = palette();
    for (QLabel* label : {listFootnote_, subtitle_, editorHelp_, playgroundFootnote_, unreadableNote_})
        setForeground(label, secondaryColour(pal));
    // The size is taken from the pane's font and not the label's, so repeated calls give the same
    // result: 10 pt becomes 8.5 pt each time instead of shrinking further with every theme change.
    for (QLabel* label : {listFootnote_, editorHelp_, playgroundFootnote_})
        label->setFont(captionFont(this));
    // Replaces the secondary colour that the first loop gave this label, so it has to come after
    // that loop.
    setForeground(unreadableNote_, warningColour(pal));
    setForeground(saveError_, errorColour(pal));
}

void CommitLinksSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system also sends a show event when a minimized settings window comes back;
    // reloading then would throw away the edits the user left it with.
    if (!event->spontaneous())
        model_->load();
}

// Redraws what has palette colours baked in: the label colours, the painted list icons, and the
// result lines with their highlighted HTML. list_ is null until buildLeft() creates it, so a
// palette change that arrives earlier is ignored.
void CommitLinksSettings::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && list_) {
        applyColours();
        refreshList();
        refreshResults();
    }
}

} // namespace kelvo
