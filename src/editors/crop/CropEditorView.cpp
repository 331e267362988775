/*
 * Builds the crop editor panel: a picture overlay fitted into a 680×460 box, an aspect picker, a
 * pixel-size readout and Cancel/Crop buttons. The overlay holds the crop in its own terms, and
 * pixelRect turns that into image pixels with pixelCropRect and the stored pixel size. refresh
 * runs on every cropChanged to rewrite the size label and enable Crop. Choosing a preset sets the
 * overlay's ratio and, when the preset has a starting rectangle, animates the crop to it.
 */
#include "editors/crop/CropEditorView.h"

#include "widgets/SegmentedPicker.h"
#include "platform/ui/EditorButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

QSizeF CropEditorView::displaySize(QSize pixelSize)
{
    // Sides below 1 are raised to 1 so an empty size never divides by zero. The scale fits the
    // whole picture into 680×460 keeping its proportions and also enlarges small pictures:
    // 4000×3000 gives s = min(0.17, 0.1533) = 0.1533, so 613.3×460, while 100×100 gives s = 4.6,
    // so 460×460.
    const double w = std::max(pixelSize.width(), 1), h = std::max(pixelSize.height(), 1);
    const double s = std::min(680.0 / w, 460.0 / h);
    return QSizeF(w * s, h * s);
}

CropEditorView::CropEditorView(const QImage& preview, QSize pixelSize, std::function<void()> cancel,
                               std::function<void(QRect)> apply, QWidget* parent)
    : QWidget(parent), m_pixelSize(pixelSize)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);

    // The overlay gets both the real pixel size and the on-screen size, so it can show the crop
    // scaled down while keeping it tied to the image.
    m_overlay = new CropOverlay(pixelSize, displaySize(pixelSize));
    m_overlay->setPicture(preview);
    auto* pictureArea = new QWidget;
    auto* pictureLayout = new QVBoxLayout(pictureArea);
    // The overlay's own margin is the area's padding.
    pictureLayout->setContentsMargins(8 - CropOverlay::margin, 8 - CropOverlay::margin, 8 - CropOverlay::margin,
                                      8 - CropOverlay::margin);
    pictureLayout->addWidget(m_overlay);
    layout->addWidget(pictureArea, 0, Qt::AlignHCenter);

    QList<OptionChoice> choices;
    for (AspectPreset preset : allCases<AspectPreset>())
        choices.append({label(preset), QVariant::fromValue(int(preset))});
    m_picker = new SegmentedPicker(choices);
    m_picker->setAccessibleName(QStringLiteral("Aspect"));
    m_picker->setCurrentValue(int(AspectPreset::free));
    layout->addWidget(m_picker, 0, Qt::AlignHCenter);
    // Picker values hold the preset as an int, which is cast back to AspectPreset here.
    connect(m_picker, &SegmentedPicker::activated, this,
            [this](const QVariant& value) { choose(AspectPreset(value.toInt())); });

    auto* row = new QHBoxLayout;
    m_size = new QLabel;
    m_size->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_size);
    m_buttons = new EditorButtons(QStringLiteral("Crop"), std::move(cancel),
                                  [this, apply = std::move(apply)] { apply(pixelRect()); });
    row->addWidget(m_buttons, 1);
    layout->addLayout(row);

    connect(m_overlay, &CropOverlay::cropChanged, this, &CropEditorView::refresh);
    // Fills the size label and the button state once before any cropChanged arrives.
    refresh();
}

QRect CropEditorView::pixelRect() const
{
    return pixelCropRect(m_overlay->crop(), m_pixelSize);
}

void CropEditorView::choose(AspectPreset preset)
{
    m_aspect = preset;
    m_picker->setCurrentValue(int(preset));
    // The ratio is set first. The crop is animated only when initialCropRect gives a start for
    // this preset; otherwise the current crop stays where it is.
    m_overlay->setRatio(presetPixelRatio(preset, m_pixelSize));
    if (const std::optional<QRectF> start = initialCropRect(preset, m_pixelSize))
        m_overlay->animateTo(*start);
}

void CropEditorView::refresh()
{
    const QRect rect = pixelRect();
    m_size->setText(QStringLiteral("%1 × %2 px").arg(rect.width()).arg(rect.height()));
    // Crop is enabled only for at least 2×2 pixels, so a 1×300 strip turns the action off.
    m_buttons->setActionEnabled(rect.width() >= 2 && rect.height() >= 2);
}

} // namespace qv
