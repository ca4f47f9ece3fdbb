#include "filelist.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velumar::toolkit {

namespace {

// The list's frame once more, above the list's own parts: at a scale such as
// 150 % a child's pixels round outward, and the area of the names would
// cover the frame's bottom line.
class FrameOnTop final : public QWidget {
public:
    explicit FrameOnTop(FileList* list) : QWidget(list), list_(list)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        list_->DrawFrame(&painter);
    }

private:
    FileList* list_;
};

}  // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent), frameOnTop_(new FrameOnTop(this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FileList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    frameOnTop_->setGeometry(rect());
    frameOnTop_->raise();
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
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        emit keyPressed(13);
        return;
    }
    if (count() > 0 && selectedItems().isEmpty()) {
        // The first arrow press selects the entry under the focus frame instead
        // of skipping past it.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const int row = currentRow() < 0 ? 0 : currentRow();
            setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
        // From no entry at all the list itself would take any key for "the
        // first entry", End too.
        if (currentRow() < 0) {
            if (key == Qt::Key_Home || key == Qt::Key_PageUp || key == Qt::Key_End) {
                setCurrentRow(key == Qt::Key_End ? count() - 1 : 0,
                              QItemSelectionModel::ClearAndSelect);
                event->accept();
                return;
            }
            if (key == Qt::Key_PageDown)
                setCurrentRow(0, QItemSelectionModel::NoUpdate);  // a page down from the top
        }
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace velumar::toolkit
