/*
 * Builds the filter sidebar: a category combo box filled from the controller, a checkable Free and
 * Paid list and a Show combo box, each passing its choice to the controller's PackageFilter as it
 * changes. The link also runs back: when the filter reports a change and is then empty, the
 * controls return to their first entries with both types checked. Their signals are blocked during
 * that reset, so resetting them writes nothing back into the filter. Painting draws only the style
 * sheet background.
 */
#include "ui/list/packagesidebar.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "common/styledbackground.h"
#include "controllers/packagecontroller.h"

namespace KOV::Ui {

PackageSidebar::PackageSidebar(QSharedPointer<Controllers::PackageController> controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("PackageSidebar"));
    auto *layout = new QVBoxLayout(this);
    auto *categoryLabel = new QLabel(tr("Category"), this);
    layout->addWidget(categoryLabel);
    auto *categories = new QComboBox(this);
    // A label's buddy names the control for screen readers, which on Windows read no other name.
    categoryLabel->setBuddy(categories);
    // "All" carries an empty string as its data, so choosing it passes an empty category to
    // setCategory.
    categories->addItem(tr("All"), QString());
    for (const QString &category : m_controller->categories()) {
        // The shown text is the category lowercased with its first letter raised, so "GAMES" shows
        // as "Games"; the item data keeps the category as the controller gave it.
        QString text = category.toLower();
        // An empty category keeps its empty text, since there is no first letter to raise.
        if (!text.isEmpty())
            text[0] = text.at(0).toUpper();
        categories->addItem(text, category);
    }
    layout->addWidget(categories);
    auto *typeLabel = new QLabel(tr("Type"), this);
    layout->addWidget(typeLabel);
    auto *types = new QListWidget(this);
    typeLabel->setBuddy(types);
    types->setMaximumHeight(150);
    // Row 0 is Free and row 1 is Paid; the itemChanged handler below reads the two by these rows.
    for (const QString &type : { tr("Free"), tr("Paid") }) {
        auto *item = new QListWidgetItem(type, types);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Both start checked, the same state the reset below restores.
        item->setData(Qt::CheckStateRole, Qt::Checked);
    }
    layout->addWidget(types);
    auto *showLabel = new QLabel(tr("Show"), this);
    layout->addWidget(showLabel);
    auto *show = new QComboBox(this);
    showLabel->setBuddy(show);
    // The data is the Show value, read back with toInt and cast at the filter's setShow.
    show->addItem(tr("All"), Controllers::PackageFilter::ALL);
    show->addItem(tr("Installed"), Controllers::PackageFilter::INSTALLED);
    show->addItem(tr("Updates available"), Controllers::PackageFilter::UPDATES);
    layout->addWidget(show);
    layout->addStretch();

    Controllers::PackageFilter *filter = m_controller->filter();
    connect(categories, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [filter, categories](int index) { filter->setCategory(categories->itemData(index).toString()); });
    // itemChanged comes for any change to an item, a check among them; each time both flags are
    // sent again together.
    connect(types, &QListWidget::itemChanged, this, [filter, types] {
        filter->setTypes(types->item(0)->checkState() == Qt::Checked,
                         types->item(1)->checkState() == Qt::Checked);
    });
    connect(show, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [filter, show](int index) {
        filter->setShow(Controllers::PackageFilter::Show(show->itemData(index).toInt()));
    });
    // A filter cleared elsewhere (the setting turned off) shows in the controls too.
    connect(filter, &Controllers::PackageFilter::changed, this, [filter, categories, types, show] {
        // Only an emptied filter moves the controls; any other change leaves them as they are.
        if (!filter->isEmpty())
            return;
        // Without these blockers the resets below would emit currentIndexChanged and itemChanged,
        // calling back into the filter while it is still reporting its change.
        const QSignalBlocker blockCategories(categories);
        const QSignalBlocker blockTypes(types);
        const QSignalBlocker blockShow(show);
        categories->setCurrentIndex(0);
        types->item(0)->setCheckState(Qt::Checked);
        types->item(1)->setCheckState(Qt::Checked);
        show->setCurrentIndex(0);
    });
}

void PackageSidebar::paintEvent(QPaintEvent *)
{
    paintStyleSheetBackground(this);
}

} // namespace KOV::Ui
