#include "widgets/DialogItem.h"

#include <QLayout>
#include <QWidget>

namespace corvane
{

bool TakeDialogItemPlace(QWidget* control, QWidget* item)
{
    if (!control || !item || !item->parentWidget()) return false;
    QWidget* parent = item->parentWidget();
    control->setParent(parent);
    control->setObjectName(item->objectName());
    control->setGeometry(item->geometry());
    // The layout hands back the placeholder's item, which is ours to delete (the widget is not in it).
    if (parent->layout()) delete parent->layout()->replaceWidget(item, control, Qt::FindChildrenRecursively);
    control->setVisible(item->isVisibleTo(parent) || !parent->isVisible());
    item->hide();
    item->deleteLater();
    return true;
}

} // namespace corvane
