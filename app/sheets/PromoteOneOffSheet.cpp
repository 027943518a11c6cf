/*
 * Builds the small naming dialog, shortens the work's description to one line, and decides which
 * typed names may be created. Each edit of the field runs the validity check, which switches the
 * create button. The button and Return lead to one submit step that checks again, passes the
 * trimmed name to the callback and closes the dialog. The text helpers are static and depend only
 * on their arguments; the set of taken names is the one given at construction.
 */
#include "app/sheets/PromoteOneOffSheet.h"

#include "app/board/ColumnStyle.h"
#include "app/links/CommitDescriptionText.h"
#include "app/sheets/SheetLayout.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Category Separator_Space takes in no-break and other wide or narrow spaces too, but not carriage
// returns or line feeds, so those survive inside or at the ends of a line.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

PromoteOneOffSheet::PromoteOneOffSheet(const OrphanWIP& wip, const QSet<QString>& existingNames,
                                       std::function<void(const QString&)> onCreate, QWidget* parent)
    : QDialog(parent), existingNames_(existingNames), onCreate_(std::move(onCreate))
{
    QVBoxLayout* column = sheet::makeSheet(this, tr("Name one-off branch"), 380, 12);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(sheet::headline(tr("Name one-off branch"), this));

    description_ = new CommitDescriptionText(descriptionLine(wip.description), this);
    description_->setObjectName(QStringLiteral("descriptionLine"));
    description_->setFont(ColumnStyle::caption(font()));
    description_->setWordWrap(true);
    sheet::makeSecondary(description_);
    // At most two lines; what runs on is cut off at the end of the second.
    description_->setMaximumHeight(2 * description_->fontMetrics().lineSpacing());
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(description_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("nameField"));
    field_->setPlaceholderText(tr("Bookmark name"));
    column->addWidget(field_);

    cancel_ = new QPushButton(tr("Cancel"), this);
    // Cancel gives up auto-default so that Return in the name field goes to the create button even
    // while Cancel has been focused.
    cancel_->setAutoDefault(false);
    create_ = new QPushButton(tr("Create Bookmark"), this);
    create_->setDefault(true);
    // The field starts empty and textChanged fires only on a change, so the button has to start
    // disabled by hand.
    create_->setEnabled(false);
    column->addLayout(sheet::buttonRow({cancel_, create_}));

    connect(field_, &QLineEdit::textChanged, this, [this] { create_->setEnabled(isValid()); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &PromoteOneOffSheet::submit);
}

QString PromoteOneOffSheet::descriptionLine(const QString& description)
{
    // A carriage return and a line feed together are one character, and not a line feed: the line
    // runs to the first bare line feed.
    qsizetype end = description.size();
    // With "Fix a\r\nb \nc" the first line feed follows a carriage return and is skipped; the
    // second ends the line, and the result is "Fix a\r\nb". A text that begins with a line feed
    // gives an empty line.
    for (qsizetype at = description.indexOf(u'\n'); at >= 0; at = description.indexOf(u'\n', at + 1)) {
        if (at == 0 || description.at(at - 1) != u'\r') {
            end = at;
            break;
        }
    }
    qsizetype start = 0;
    // Both loops stop where start and end meet, so a line of blanks alone yields an empty string,
    // not a negative length.
    while (start < end && isSpaceOrTab(description.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(description.at(end - 1)))
        --end;
    return description.mid(start, end - start);
}

QString PromoteOneOffSheet::trimmedName(const QString& typed)
{
    // QString::trimmed removes exactly the Unicode separators, U+0009 to U+000D and U+0085.
    return typed.trimmed();
}

bool PromoteOneOffSheet::isValidName(const QString& typed, const QSet<QString>& existingNames)
{
    const QString name = trimmedName(typed);
    if (name.isEmpty())
        return false;
    if (existingNames.contains(name))
        return false;
    // The lookup above only finds identical code units. Comparing composed forms also catches a
    // typed U+00E9 against an existing "e" plus U+0301.
    const QString canonical = name.normalized(QString::NormalizationForm_C);
    for (const QString& existing : existingNames)
        if (existing.normalized(QString::NormalizationForm_C) == canonical)
            return false;
    return true;
}

bool PromoteOneOffSheet::isValid() const
{
    return isValidName(field_->text(), existingNames_);
}

void PromoteOneOffSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sheet::fitHeight(this);
    field_->setFocus(Qt::OtherFocusReason);
}

void PromoteOneOffSheet::submit()
{
    // The button and Return both come here; one keystroke or click creates at most once.
    if (submitted_ || !isValid())
        return;
    const QString name = trimmedName(field_->text());
    // Set before the callback runs, so a second call that arrives during it returns at once.
    submitted_ = true;
    if (onCreate_)
        onCreate_(name);
    accept();
}

} // namespace kelvo
