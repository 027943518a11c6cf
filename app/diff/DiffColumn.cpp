#include "app/diff/DiffColumn.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/BoardColors.h"
#include "app/diff/DiffColumnSource.h"
#include "app/diff/DiffPageReserve.h"
#include "app/diff/DiffPageView.h"
#include "app/diff/DiffPages.h"
#include "app/diff/PierreFileEntries.h"
#include "app/links/CommitDescriptionText.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvo {

namespace {

constexpr double captionScale = 0.92;
constexpr double caption2Scale = 0.84;
constexpr double secondaryAlpha = 0.62;
constexpr double tertiaryAlpha = 0.42;

} // namespace

DiffColumn::DiffColumn(DiffColumnSource* source, DiffPageReserve* reserve, QWidget* parent)
    : QWidget(parent)
    , source_(source)
    , reserve_(reserve)
{
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    // One pixel for the outline drawn around the column.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("diffColumnHeader"));
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::AlternateBase);
    headerLayout_ = new QVBoxLayout(header_);
    headerLayout_->setContentsMargins(8, 5, 8, 5);
    headerLayout_->setSpacing(2);
    layout->addWidget(header_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    content_ = new QStackedWidget(this);
    // Without a page kept ready, making one here would hold the window, with nothing said, for
    // as long as the web engine takes to start: the column says that the diff is coming, and the
    // window makes the page in steps after the frame that shows it.
    awaitingPage_ = reserve_ && !reserve_->hasPreparedView();
    if (!awaitingPage_)
        webView_ = reserve_ ? reserve_->take(content_) : DiffPages::make(content_);
    // Until the page comes, an empty stand-in holds its place.
    content_->addWidget(webView_ ? webView_->widget() : new QWidget(content_));

    auto* errorScroll = new QScrollArea(content_);
    errorScroll->setWidgetResizable(true);
    errorScroll->setFrameShape(QFrame::NoFrame);
    error_ = new QLabel(errorScroll);
    error_->setObjectName(QStringLiteral("diffColumnError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setContentsMargins(8, 8, 8, 8);
    error_->setFont(readableChrome::fixedFont());
    errorScroll->setWidget(error_);
    content_->addWidget(errorScroll);
    preparing_ = new QLabel(preparingText(), content_);
    preparing_->setObjectName(QStringLiteral("diffColumnPreparing"));
    preparing_->setTextFormat(Qt::PlainText);
    preparing_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    preparing_->setContentsMargins(8, 24, 8, 8);
    colourPreparingNote();
    content_->addWidget(preparing_);
    layout->addWidget(content_, 1);

    loading_ = new QProgressBar(this);
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(64, 6);
    loading_->setAccessibleName(tr("Loading diff"));
    loading_->hide();

    if (awaitingPage_) {
        connect(reserve_, &DiffPageReserve::prepared, this, &DiffColumn::adoptPreparedPage);
        reserve_->prepareAfterFrame();
    }
    if (source_) {
        connect(source_, &DiffColumnSource::selectionChanged, this, &DiffColumn::onSelectionChanged);
        connect(source_, &DiffColumnSource::diffChanged, this, &DiffColumn::onDiffChanged);
        onDiffChanged();
        rebuildHeader(DiffColumnModel::header(source_->diffSelection(), source_->diffLookup()));
    }
}

DiffColumn::~DiffColumn()
{
    if (reserve_ && webView_) {
        content_->removeWidget(webView_->widget());
        reserve_->giveBack(webView_);
    }
}

QString DiffColumn::preparingText()
{
    return tr("Preparing the diff\u2026");
}

void DiffColumn::adoptPreparedPage()
{
    if (!awaitingPage_ || !reserve_)
        return;
    awaitingPage_ = false;
    disconnect(reserve_, &DiffPageReserve::prepared, this, &DiffColumn::adoptPreparedPage);
    webView_ = reserve_->take(content_);
    if (webView_) {
        QWidget* standIn = content_->widget(0);
        content_->insertWidget(0, webView_->widget());
        content_->removeWidget(standIn);
        delete standIn;
    }
    onDiffChanged();
}

void DiffColumn::colourPreparingNote()
{
    // Quieter than the diff, as the header's second line is, and readable on the column's ground.
    const QColor ink = palette().color(QPalette::WindowText);
    const QColor ground = palette().color(QPalette::Window);
    const QColor faded = QColor::fromRgbF(float(ink.redF() * secondaryAlpha + ground.redF() * (1 - secondaryAlpha)),
                                          float(ink.greenF() * secondaryAlpha + ground.greenF() * (1 - secondaryAlpha)),
                                          float(ink.blueF() * secondaryAlpha + ground.blueF() * (1 - secondaryAlpha)));
    QPalette colours = preparing_->palette();
    colours.setColor(QPalette::WindowText, boardColors::readableTextOn(faded, ground));
    preparing_->setPalette(colours);
}

QSize DiffColumn::sizeHint() const
{
    return {defaultWidth, QWidget::sizeHint().height()};
}

void DiffColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onSelectionChanged();
}

void DiffColumn::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The header's colours are derived from the palette when its labels are made.
    if (event->type() == QEvent::PaletteChange)
        colourPreparingNote();
    if (event->type() == QEvent::PaletteChange && shownHeader_) {
        const DiffColumnHeader::Value header = *shownHeader_;
        shownHeader_.reset();
        rebuildHeader(header);
    }
}

void DiffColumn::onSelectionChanged()
{
    if (!source_)
        return;
    const DiffSelection selection = source_->diffSelection();
    const DiffLookup lookup = source_->diffLookup();
    rebuildHeader(DiffColumnModel::header(selection, lookup));
    if (!isVisible())
        return;
    // The same key is the same load: a view update alone never starts one.
    const QString key = DiffColumnModel::selectionKey(selection, lookup);
    if (keyKnown_ && key == key_)
        return;
    key_ = key;
    keyKnown_ = true;
    if (key.isEmpty())
        return;
    source_->loadDiff(DiffColumnModel::loadRequest(selection, lookup));
    // A load served from the cache may leave the text as it was and send no change: the page
    // must still stop waiting for it.
    onDiffChanged();
}

void DiffColumn::onDiffChanged()
{
    if (!source_)
        return;
    const DiffText text = source_->diffText();
    if (text.error) {
        error_->setText(*text.error);
        content_->setCurrentIndex(1);
    } else if (awaitingPage_) {
        content_->setCurrentIndex(2);
    } else if (!webView_) {
        error_->setText(tr("The diff cannot be shown: the web engine's module did not load (%1).")
                            .arg(DiffPages::loadError()));
        content_->setCurrentIndex(1);
    } else {
        // A read in progress has emptied the text, and before the column's first load the text
        // is another selection's: neither is a commit without files. The page keeps what it had
        // and says it is loading until the read ends.
        const bool awaiting = source_->isDiffLoading()
            || (!keyKnown_ && !DiffColumnModel::selectionKey(source_->diffSelection(), source_->diffLookup()).isEmpty());
        if (!awaiting)
            webView_->setData(text.patch, pierreFileEntries(text.patch));
        webView_->setLoading(awaiting);
        content_->setCurrentIndex(0);
    }
    loading_->setVisible(source_->isDiffLoading());
    if (loading_->isVisible()) {
        placeLoadingIndicator();
        loading_->raise();
    }
}

QLabel* DiffColumn::addHeaderLabel(const QString& text, double scale, double alpha, bool monospace, bool italic)
{
    auto* label = new QLabel(text, header_);
    label->setTextFormat(Qt::PlainText);
    QFont font = monospace ? readableChrome::fixedFont() : this->font();
    font.setPointSizeF(this->font().pointSizeF() * scale);
    font.setItalic(italic);
    label->setFont(font);
    QPalette palette = label->palette();
    // The text colour faded toward the header's ground, but never below 4.5:1 on it as drawn: the
    // faint lines are quieter, not unreadable. Both come from this column's own palette, which a
    // change of scheme has reached before the header's.
    const QColor ink = this->palette().color(QPalette::WindowText);
    const QColor ground = this->palette().color(header_->backgroundRole());
    const QColor faded = QColor::fromRgbF(float(ink.redF() * alpha + ground.redF() * (1 - alpha)),
                                          float(ink.greenF() * alpha + ground.greenF() * (1 - alpha)),
                                          float(ink.blueF() * alpha + ground.blueF() * (1 - alpha)));
    palette.setColor(QPalette::WindowText, boardColors::readableTextOn(faded, ground));
    label->setPalette(palette);
    headerLayout_->addWidget(label);
    return label;
}

void DiffColumn::rebuildHeader(const DiffColumnHeader::Value& header)
{
    if (shownHeader_ == header)
        return;
    shownHeader_ = header;
    while (QLayoutItem* item = headerLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (const auto* one = std::get_if<DiffColumnHeader::OneCommit>(&header)) {
        addHeaderLabel(one->shortChangeID, captionScale, secondaryAlpha, true, false);
        if (one->summary.isEmpty()) {
            addHeaderLabel(DiffColumnHeader::noDescription, captionScale, tertiaryAlpha, false, true);
        } else {
            auto* summary = new CommitDescriptionText(one->summary, header_);
            QFont font = this->font();
            font.setPointSizeF(font.pointSizeF() * captionScale);
            summary->setFont(font);
            summary->setWordWrap(true);
            summary->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 2);
            headerLayout_->addWidget(summary);
        }
    } else if (const auto* several = std::get_if<DiffColumnHeader::SeveralChanges>(&header)) {
        addHeaderLabel(DiffColumnHeader::severalChangesText(several->count), captionScale, secondaryAlpha, false, false);
        addHeaderLabel(DiffColumnHeader::unionCaption, caption2Scale, tertiaryAlpha, false, false);
    } else if (const auto* lane = std::get_if<DiffColumnHeader::BookmarkLane>(&header)) {
        addHeaderLabel(lane->name, captionScale, secondaryAlpha, true, false);
        addHeaderLabel(DiffColumnHeader::laneCountText(lane->commitCount), captionScale, 1.0, false, false);
    }
    header_->setVisible(headerLayout_->count() > 0);
}

QStringList DiffColumn::headerTexts() const
{
    QStringList texts;
    for (int i = 0; i < headerLayout_->count(); ++i) {
        if (const auto* label = qobject_cast<QLabel*>(headerLayout_->itemAt(i)->widget())) {
            const auto* description = qobject_cast<const CommitDescriptionText*>(label);
            texts.append(description ? description->description() : label->text());
        }
    }
    return texts;
}

QString DiffColumn::shownError() const
{
    return isShowingError() ? error_->text() : QString();
}

bool DiffColumn::isShowingError() const
{
    return content_->currentIndex() == 1;
}

bool DiffColumn::isLoadingShown() const
{
    return !loading_->isHidden();
}

void DiffColumn::placeLoadingIndicator()
{
    const QRect area = content_->geometry();
    int top = area.top() + 6;
    // While the note says that the diff is coming, the bar goes under its words, not over them.
    if (content_->currentWidget() == preparing_) {
        const QRect words = QStyle::alignedRect(preparing_->layoutDirection(), preparing_->alignment(),
                                                preparing_->fontMetrics().size(Qt::TextSingleLine, preparing_->text()),
                                                preparing_->contentsRect());
        top = area.top() + words.bottom() + 10;
    }
    loading_->move(area.center().x() - loading_->width() / 2, top);
}

void DiffColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLoadingIndicator();
}

void DiffColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

} // namespace kelvo
