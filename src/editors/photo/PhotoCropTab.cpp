/*
 * Builds the crop tab of the photo editor: aspect chips in a four-column grid, rotate and flip
 * buttons, a crop-size readout and a reset button. The rotate and flip buttons only emit signals;
 * chip clicks and reset go through animated. animated hands the change to m_animator when one is
 * set, so the picture can animate, and otherwise runs it directly. refresh redraws everything from
 * the model on each changed signal. While the model imposes an exact shape ratio, the chips are
 * disabled and unselected, and a note shows the exact size.
 */
#include "editors/photo/PhotoCropTab.h"

#include "widgets/ChipStyle.h"
#include "editors/CropGeometry.h"
#include "editors/photo/PhotoEditorModel.h"
#include "editors/photo/PhotoLabels.h"
#include "graphics/SymbolTable.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

QString PhotoCropTab::pixelSizeText(QSizeF size)
{
    // The qint64 cast drops fractions, so 1999.7 shows as 1999.
    return QStringLiteral("%1 × %2 px").arg(qint64(size.width())).arg(qint64(size.height()));
}

QString PhotoCropTab::shapeNote(int width, int height)
{
    // Non-breaking spaces keep the numbers and "px" on one line.
    return QStringLiteral("The frame keeps the shape of the exact size, %1\u00A0×\u00A0%2\u00A0px.").arg(width).arg(height);
}

PhotoCropTab::PhotoCropTab(PhotoEditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(PhotoLabels::callout(QStringLiteral("Aspect ratio")));

    m_chipGrid = new QWidget;
    auto* grid = new QGridLayout(m_chipGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    int index = 0;
    for (AspectPreset preset : allCases<AspectPreset>()) {
        auto* chip = new QPushButton(label(preset));
        // The style is parented to its chip, so it is deleted along with it.
        auto* style = new ChipStyle;
        style->setParent(chip);
        chip->setStyle(style);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setAutoDefault(false);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A small minimum width lets the four stretched columns shrink equally.
        chip->setMinimumWidth(10);
        // index / 4 and index % 4 lay the presets out in rows of four: the fifth goes to row 1,
        // column 0.
        grid->addWidget(chip, index / 4, index % 4);
        // Both arrays are indexed by the preset's integer value.
        m_chips[std::size_t(preset)] = chip;
        m_chipStyles[std::size_t(preset)] = style;
        connect(chip, &QPushButton::clicked, this, [this, preset] { choose(preset); });
        ++index;
    }
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    layout->addWidget(m_chipGrid);
    m_note = PhotoLabels::caption(QString());
    layout->addWidget(m_note);

    layout->addWidget(PhotoLabels::callout(QStringLiteral("Rotate and flip")));
    auto* turns = new QHBoxLayout;
    turns->setSpacing(8);
    const auto addButton = [this, turns](const QString& symbol, const QString& title, auto action) {
        auto* button = new QPushButton;
        button->setIcon(symbolIcon(symbol));
        button->setIconSize(QSize(18, 18));
        button->setMinimumSize(22 + 16, 18 + 8);
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        turns->addWidget(button);
    };
    // These buttons only emit: false means turn left and true turn right; true means flip
    // horizontally and false vertically. The tab itself changes no geometry.
    addButton(QStringLiteral("rotate.left"), QStringLiteral("Rotate left"), [this] { Q_EMIT turnRequested(false); });
    addButton(QStringLiteral("rotate.right"), QStringLiteral("Rotate right"), [this] { Q_EMIT turnRequested(true); });
    addButton(QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
              QStringLiteral("Flip horizontally"), [this] { Q_EMIT mirrorRequested(true); });
    addButton(QStringLiteral("arrow.up.and.down.righttriangle.up.righttriangle.down"),
              QStringLiteral("Flip vertically"), [this] { Q_EMIT mirrorRequested(false); });
    turns->addStretch(1);
    layout->addLayout(turns);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* sizeRow = new QHBoxLayout;
    m_size = new QLabel;
    m_size->setAccessibleName(QStringLiteral("Crop size"));
    sizeRow->addWidget(m_size);
    sizeRow->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Reset"));
    m_reset->setFocusPolicy(Qt::NoFocus);
    m_reset->setAutoDefault(false);
    // Reset goes through animated like a chip click, so the picture can animate back.
    connect(m_reset, &QPushButton::clicked, this, [this] { animated([this] { m_model->resetGeometry(); }); });
    sizeRow->addWidget(m_reset);
    layout->addLayout(sizeRow);
    layout->addWidget(PhotoLabels::caption(QStringLiteral("Drag the corners or edges of the picture to crop.")));
    // The tabs share the height of the tallest: what is left stays below the controls.
    layout->addStretch(1);

    connect(m_model, &PhotoEditorModel::changed, this, &PhotoCropTab::refresh);
    refresh();
}

void PhotoCropTab::animated(const std::function<void()>& change)
{
    if (m_animator)
        m_animator(change);
    else
        change();
}

bool PhotoCropTab::chipSelected(AspectPreset preset) const
{
    return m_chipStyles[std::size_t(preset)]->selected();
}

void PhotoCropTab::choose(AspectPreset preset)
{
    animated([this, preset] {
        // While an exact shape is imposed, a chosen preset changes nothing.
        if (m_model->exactShapeRatio())
            return;
        m_model->setAspect(preset);
        // The starting crop is computed against the oriented size, so a rotated picture gets a
        // rectangle in its turned proportions.
        if (const std::optional<QRectF> start = initialCropRect(preset, QSizeF(m_model->orientedSize())))
            m_model->setCrop(*start);
    });
}

void PhotoCropTab::refresh()
{
    const bool imposed = m_model->exactShapeRatio().has_value();
    for (AspectPreset preset : allCases<AspectPreset>()) {
        const bool selected = !imposed && m_model->aspect() == preset;
        // Only chips whose state flips get updateGeometry and update, so unchanged chips are not
        // laid out or repainted again.
        if (m_chipStyles[std::size_t(preset)]->selected() != selected) {
            m_chipStyles[std::size_t(preset)]->setSelected(selected);
            m_chips[std::size_t(preset)]->updateGeometry();
            m_chips[std::size_t(preset)]->update();
        }
    }
    m_chipGrid->setEnabled(!imposed);
    m_note->setVisible(imposed);
    if (imposed)
        m_note->setText(shapeNote(m_model->exactWidth(), m_model->exactHeight()));
    m_size->setText(pixelSizeText(m_model->pixelCropRect().size()));
    // Reset is enabled only after the crop, rotation or flip has been edited.
    m_reset->setEnabled(m_model->isGeometryEdited());
}

} // namespace qv
