/*
 * Keeps data from being read as markup, either by fixing a label's text format or by escaping the
 * text where only a string can be handed over.
 */
#include "app/shell/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace kelvo {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString escapedForRichText(const QString& text)
{
    QString html = text.toHtmlEscaped();
    // The breaks go in after the escaping, which would otherwise turn "<br>" into visible text.
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

QString literalButtonText(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

QString plainTooltip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + escapedForRichText(text) + QStringLiteral("</p>");
}

void showLiterally(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    // Only labels that already exist are reached, so an informative text must be set before this
    // call.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            continue;
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

} // namespace kelvo
