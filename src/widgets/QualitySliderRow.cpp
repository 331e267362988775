/*
 * A horizontal slider that works in thousandths, with a fixed-width label showing the value as a
 * percentage. The slider's integer value is mirrored into m_quality, which quality() and the label
 * read. Moving the slider updates both and emits qualityChanged; setQuality updates them silently.
 */
#include "widgets/QualitySliderRow.h"

#include "jobs/OptionChoices.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace qv {

namespace {
// Thousandths: close enough to a continuous slider.
constexpr int steps = 1000;
} // namespace

QualitySliderRow::QualitySliderRow(QWidget* parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this)), m_label(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // 100...1000 thousandths, that is 0.1...1.0.
    m_slider->setRange(steps / 10, steps);
    m_label->setFixedWidth(44);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    m_label->setFont(digits);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_label);
    // setRange has already clamped the slider's value to its minimum, so this starts at 0.1, not
    // the member's 1.0.
    m_quality = double(m_slider->value()) / steps;
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_quality = double(value) / steps;
        m_label->setText(valueText());
        Q_EMIT qualityChanged(quality());
    });
}

void QualitySliderRow::setQuality(double quality)
{
    // Without the blocker, the valueChanged lambda would run and emit qualityChanged.
    const QSignalBlocker blocker(m_slider);
    // For example, 0.8567 becomes 857; 1.2 is clamped to 1000, but m_quality below keeps 1.2.
    m_slider->setValue(int(std::lround(quality * steps)));
    m_quality = quality;
    m_label->setText(valueText());
}

double QualitySliderRow::quality() const
{
    return m_quality;
}

QString QualitySliderRow::valueText() const
{
    return qualityPercentText(quality());
}

} // namespace qv
