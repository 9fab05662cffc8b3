/*
 * Shows a flat list that notes the row of each left press before the base class reacts to it, and
 * turns a double click into the dialog's acceptance.
 */
#include "dialogs/FileList.h"

#include <QDialog>
#include <QHeaderView>
#include <QMouseEvent>

FileList::FileList(QWidget* parent) : QTreeWidget(parent)
{
    // A plain list: no tree lines, and a click on a heading sorts nothing.
    setRootIsDecorated(false);
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
}

FileList::~FileList() = default;

void FileList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        const QModelIndex hit = indexAt(event->position().toPoint());
        m_LastItem = hit.isValid() ? hit.row() : -1;
    }
    QTreeWidget::mousePressEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Without a QDialog as its window, the double click gets only the usual tree handling.
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
    QTreeWidget::mouseDoubleClickEvent(event);
}
