/*
 * Draws list rows with a faint drag handle at the right edge, widens each size hint to make room
 * for it, and greys out a check box the row may not toggle.
 */
#include "settings/WheelItemDelegate.h"

#include "graphics/SymbolTable.h"

#include <QPainter>

#include <algorithm>

namespace qv {

void WheelItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A row that shows a box but lacks ItemIsUserCheckable is drawn disabled, while its other
    // flags, and so dragging, stay untouched.
    if ((option->features & QStyleOptionViewItem::HasCheckIndicator)
        && !(index.flags() & Qt::ItemIsUserCheckable))
        option->state &= ~QStyle::State_Enabled;
}

void WheelItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    static const QIcon handle = symbolIcon(QStringLiteral("line.3.horizontal"));
    // With option.rect.right() at 299 the handle starts at 278 and spans 16 pixels to 293, leaving
    // 6 to the edge.
    const QRect area(option.rect.right() - handleMargin - handleSide + 1,
                     option.rect.center().y() - handleSide / 2 + 1, handleSide, handleSide);
    painter->save();
    painter->setOpacity(0.35);
    handle.paint(painter, area);
    painter->restore();
}

QSize WheelItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Adds 16 + 2 × 6 = 28 pixels of width and keeps the height at least 18.
    size.rwidth() += handleSide + 2 * handleMargin;
    size.setHeight(std::max(size.height(), handleSide + 2));
    return size;
}

} // namespace qv
