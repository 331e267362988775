#pragma once

#include <QStyledItemDelegate>

namespace qv {

// Draws a row of the first-ring list: a box that cannot be ticked (eight are ticked already)
// looks disabled though the row can still be dragged, and every row ends in a handle that says
// it can be.
class WheelItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Public so that what a row is drawn with can be checked.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    static constexpr int handleSide = 16;
    static constexpr int handleMargin = 6;
};

} // namespace qv
