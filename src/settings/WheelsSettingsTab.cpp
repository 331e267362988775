/*
 * Edits the first-ring order of one wheel for one file category: the pickers choose which, the
 * list shows every item in order with check boxes, and the preview shows the checked ones. m_items
 * is the model, and each change to it goes through showItems, which rebuilds the list and preview,
 * and then saveItems, which writes it to the store with m_saving set. List edits are applied on
 * the next event loop turn. Store changes made elsewhere reload the list only after the tab has
 * first been shown and only while it is not saving.
 */
#include "settings/WheelsSettingsTab.h"

#include "catalogue/ToolRegistry.h"
#include "graphics/SymbolTable.h"
#include "model/settings/SettingsReaders.h"
#include "platform/settings/SettingsStore.h"
#include "settings/SettingsForm.h"
#include "settings/WheelItemDelegate.h"
#include "settings/WheelPreview.h"
#include "widgets/SegmentedPicker.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// Each row carries its item's id under this role, so a dragged order can be matched back to
// m_items.
constexpr int idRole = Qt::UserRole;

} // namespace

WheelsSettingsTab::WheelsSettingsTab(SettingsStore& store, const ToolRegistry& registry, QWidget* parent)
    : QWidget(parent), m_store(store), m_registry(registry)
{
    SettingsForm form(this);
    QFormLayout* pick = form.addSection();
    m_categoryPicker = new QComboBox(this);
    for (FileCategory category : wheelSettingsCategories())
        m_categoryPicker->addItem(title(category), toString(category));
    pick->addRow(QStringLiteral("Files"), m_categoryPicker);
    m_wheelPicker = new SegmentedPicker({{QStringLiteral("Convert"), toString(WheelKind::convert)},
                                         {QStringLiteral("Tools"), toString(WheelKind::tools)}},
                                        this);
    m_wheelPicker->setCurrentValue(toString(m_wheel));
    pick->addRow(QStringLiteral("Wheel"), m_wheelPicker);
    connect(m_categoryPicker, &QComboBox::activated, this, [this](int index) {
        // An index outside the category list falls back to FileCategory::image.
        setCategory(wheelSettingsCategories().value(index, FileCategory::image));
    });
    connect(m_wheelPicker, &SegmentedPicker::activated, this, [this](const QVariant& value) {
        // An unknown value falls back to the convert wheel.
        setWheel(enumFromString<WheelKind>(value.toString()).value_or(WheelKind::convert));
    });

    QFormLayout* ring = form.addSection(QStringLiteral("First ring"));
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(18);
    m_list = new QListWidget(row);
    m_list->setMinimumHeight(260);
    // InternalMove lets rows be reordered only within this list; the rowsMoved handler below reads
    // the new order back.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new WheelItemDelegate(m_list));
    m_preview = new WheelPreview(store, row);
    m_preview->setFixedSize(170, 190);
    rowLayout->addWidget(m_list, 1);
    rowLayout->addWidget(m_preview, 0, Qt::AlignTop);
    ring->addRow(row);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(SettingsForm::caption(QStringLiteral(
        "Up to 8 checked items, in this order. The rest stay one hover away under More."), bottom), 1);
    auto* restore = new QPushButton(QStringLiteral("Restore Defaults"), bottom);
    restore->setAutoDefault(false);
    bottomLayout->addWidget(restore);
    ring->addRow(bottom);
    form.finish();

    connect(restore, &QPushButton::clicked, this, &WheelsSettingsTab::restoreDefaults);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int index = m_list->row(item);
        // Rows outside m_items and check states that already match the model are ignored, which
        // also skips changes that mirror the model.
        if (index < 0 || index >= m_items.size())
            return;
        const bool on = item->checkState() == Qt::Checked;
        if (m_items[index].isOn == on)
            return;
        // The list is rebuilt, so not while the clicked item is still handling its click.
        QTimer::singleShot(0, this, [this, index, on] {
            // A refused check, such as a ninth item, rebuilds the list so the box shows unchecked
            // again.
            if (!setItemChecked(index, on))
                showItems();
        });
    });
    // A drag in the list moves the row in the widget first; the order is read from it after.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        QTimer::singleShot(0, this, [this] { readListOrder(); });
    });
    // Another window's change of this wheel's order (an import, a reset) shows at once.
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        // m_showing stays false until the first show, so nothing loads before then; m_saving drops
        // the change that this tab's own save causes.
        if (m_showing && !m_saving && key == wheelOrderKey(m_wheel, m_category))
            loadItems();
    });
}

void WheelsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_showing = true;
    // The first show turns on following store changes, and every show reloads the items.
    loadItems();
}

void WheelsSettingsTab::setCategory(FileCategory category)
{
    m_category = category;
    // Keeps the combo in step when the category is set by a call rather than by the picker.
    m_categoryPicker->setCurrentIndex(int(wheelSettingsCategories().indexOf(category)));
    loadItems();
}

void WheelsSettingsTab::setWheel(WheelKind wheel)
{
    m_wheel = wheel;
    m_wheelPicker->setCurrentValue(toString(wheel));
    m_preview->setWheel(wheel);
    loadItems();
}

void WheelsSettingsTab::loadItems()
{
    const QList<WheelItem> items =
        wheelItems(m_registry.descriptorsForCategory(m_wheel, m_category),
                   defaultWheelItems(m_wheel, m_category),
                   m_store.stringListValue(wheelOrderKey(m_wheel, m_category)));
    // Skips only when the items are unchanged and the list still holds that many rows.
    if (items == m_items && m_list->count() == m_items.size())
        return;
    m_items = items;
    showItems();
    // Saving right after loading writes back the merged order that saveWheelItems makes from the
    // current items and the defaults.
    saveItems();
}

void WheelsSettingsTab::saveItems()
{
    // The list keeps the user's order of unchecked items; only a change from elsewhere reloads.
    const QScopedValueRollback saving(m_saving, true);
    saveWheelItems(m_store, m_wheel, m_category, m_items, defaultWheelItems(m_wheel, m_category));
}

void WheelsSettingsTab::restoreDefaults()
{
    // With the stored order gone, the load below builds the items from the defaults.
    m_store.remove(wheelOrderKey(m_wheel, m_category));
    loadItems();
}

void WheelsSettingsTab::moveItem(int from, int to)
{
    // Out-of-range indexes and a move onto itself change nothing.
    if (from < 0 || from >= m_items.size() || to < 0 || to >= m_items.size() || from == to)
        return;
    m_items.move(from, to);
    showItems();
    saveItems();
}

bool WheelsSettingsTab::setItemChecked(int index, bool on)
{
    if (index < 0 || index >= m_items.size())
        return false;
    // Returns true without work when the state already matches, and false for a bad index or when
    // isWheelItemCheckable refuses the check.
    if (m_items[index].isOn == on)
        return true;
    if (on && !isWheelItemCheckable(m_items, index))
        return false;
    m_items[index].isOn = on;
    showItems();
    saveItems();
    return true;
}

void WheelsSettingsTab::readListOrder()
{
    // Rebuilds m_items in the list's row order by matching each row's id against the items.
    QList<WheelItem> ordered;
    for (int row = 0; row < m_list->count(); ++row) {
        const QString id = m_list->item(row)->data(idRole).toString();
        for (const WheelItem& item : std::as_const(m_items)) {
            if (item.id == id)
                ordered.append(item);
        }
    }
    // A row whose id matches no item or several items leaves the sizes unequal, and the order is
    // dropped; an unchanged order saves nothing.
    if (ordered.size() != m_items.size() || ordered == m_items)
        return;
    m_items = ordered;
    showItems();
    saveItems();
}

void WheelsSettingsTab::showItems()
{
    // Blocks the list's itemChanged while rows are replaced and their check states set, so the
    // rebuild does not call back into the handler above.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    QStringList titles;
    for (int i = 0; i < m_items.size(); ++i) {
        const WheelItem& item = m_items[i];
        auto* row = new QListWidgetItem(item.title, m_list);
        row->setData(idRole, item.id);
        if (item.symbol)
            row->setIcon(symbolIcon(*item.symbol));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        // Eight checked: the other boxes cannot be clicked.
        if (isWheelItemCheckable(m_items, i))
            flags |= Qt::ItemIsUserCheckable;
        row->setFlags(flags);
        row->setCheckState(item.isOn ? Qt::Checked : Qt::Unchecked);
        // The preview gets at most maxCheckedWheelItems titles, the checked ones in list order.
        if (item.isOn && titles.size() < maxCheckedWheelItems)
            titles.append(item.title);
    }
    m_preview->setTitles(titles);
}

} // namespace qv
