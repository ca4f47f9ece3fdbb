// The editor's menus and their keys. Each command is an action the window
// connects to what it does; another command joins by adding its action to
// the menu it belongs in.
#pragma once

#include "formats.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <utility>

class QAction;
class QMainWindow;
class QMenu;
class QUndoStack;

namespace editor {

struct EditorMenus {
    EditorMenus(QMainWindow* window, QUndoStack* undo);

    // A command of the file menu that goes with saving, placed after «Сохранить как».
    QAction* AddBesideSaving(const QString& name, const QString& text);

    QMenu* file;
    QMenu* edit;
    QMenu* view;
    QMenu* help;

    QAction* newTest;
    QAction* open;
    QAction* save;
    QAction* saveAs;
    QAction* import;
    QList<std::pair<Format, QAction*>> exports;
    QAction* cp1251;
    QAction* utf8;
    QAction* quit;

    QAction* undoAction;  // over the whole test, in the fields' menus too
    QAction* redoAction;
    QAction* add;
    QAction* duplicate;
    QAction* remove;
    QAction* up;
    QAction* down;
    std::array<QAction*, 4> rights{};  // Ctrl+1…Ctrl+4: the right answer
    QAction* find;
    QAction* findNext;

    QAction* preview;
    QAction* howTo;
};

// The help's text: how a test is written, the keys included.
QString HowToWriteATest();

}  // namespace editor
