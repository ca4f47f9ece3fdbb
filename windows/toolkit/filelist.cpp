#include "filelist.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace velumar::toolkit {

FileList::FileList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FileList::SetNames(const QStringList& names)
{
    clear();
    addItems(names);
}

QString FileList::SelectedName() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit nameDoubleClicked();
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // Qt marks an entry as current on focus; unselected, it would look
    // chosen while Enter does nothing.
    if (selectedItems().isEmpty())
        selectionModel()->clearCurrentIndex();
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit keyPressed(13);
        return;
    }
    // The first arrow press selects the entry under the focus frame instead
    // of skipping past it.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && count() > 0 &&
        selectedItems().isEmpty()) {
        const int row = currentRow() < 0 ? 0 : currentRow();
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace velumar::toolkit
