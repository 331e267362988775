/*
 * Shows a fixed-size dialog with a bold title, the given license in a read-only monospace box and
 * a Done button; Done runs the optional close callback first and then accepts the dialog.
 */
#include "settings/LicenseView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

LicenseView::LicenseView(std::function<void()> close, const QString& license, QWidget* parent)
    : QDialog(parent), m_text(new QPlainTextEdit(this)), m_done(new QPushButton(QStringLiteral("Done"), this))
{
    setWindowTitle(QStringLiteral("FFmpeg License and Sources"));
    setFixedSize(620, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("FFmpeg License and Sources"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    m_text->setReadOnly(true);
    // Read-only text can still be selected and copied by mouse and keyboard.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 11 pixels, as the other windows size their type: the licence's 79-column lines then fit
    // the sheet instead of breaking one word short of their end.
    mono.setPixelSize(11);
    m_text->setFont(mono);
    // Always shown, so the text has the same width whether or not the license needs scrolling.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    // The callback is moved into the lambda; an empty one is skipped, and the dialog is accepted
    // either way.
    connect(m_done, &QPushButton::clicked, this, [this, close = std::move(close)] {
        if (close)
            close();
        accept();
    });
    setLicense(license);
}

void LicenseView::setLicense(const QString& license)
{
    m_text->setPlainText(license);
}

QString LicenseView::license() const
{
    return m_text->toPlainText();
}

// Fixed text for callers that have no license file to pass in.
QString LicenseView::missingText()
{
    return QStringLiteral("The license file is missing from this copy of Quorvenda.");
}

} // namespace qv
