// A list of names to pick one from, by double click or Enter.
#pragma once

#include <QListWidget>
#include <QStringList>

namespace velumar::toolkit {

// A list of names, one to pick. Enter reports key code 13; other keys move
// the selection.
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent);
    void SetNames(const QStringList& names);
    // The list's frame, as the list itself draws it.
    void DrawFrame(QPainter* painter) { drawFrame(painter); }
    // The selected name; empty when none is selected.
    QString SelectedName() const;

signals:
    void nameDoubleClicked();
    void keyPressed(int keyAscii);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* frameOnTop_;
};

}  // namespace velumar::toolkit
