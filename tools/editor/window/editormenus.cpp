/*
 * Builds the editor's menu bar and hands out its actions through public pointers, which the window
 * then connects to its own methods. Only the help command is connected here, as it needs nothing
 * but a message box. The undo and redo actions are made by the undo stack, which keeps their text
 * and enabled state up to date. The menus and actions belong to Qt parents, so the struct deletes
 * nothing and its pointers are good only while the window's menus live.
 */
#include "editormenus.h"

#include "exporting.h"
#include "transfer.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QUndoStack>

namespace editor {

namespace {

// A standard key such as QKeySequence::Save arrives here as one sequence, the platform's first
// binding for it; with no keys the action gets no shortcut.
QAction* Add(QMenu* menu, const QString& text, const QKeySequence& keys = {})
{
    QAction* a = menu->addAction(text);
    if (!keys.isEmpty())
        a->setShortcut(keys);
    return a;
}

QKeySequence Keys(const char* keys)
{
    return QKeySequence(QString::fromLatin1(keys));
}

}  // namespace

EditorMenus::EditorMenus(QMainWindow* window, QUndoStack* undo)
{
    QMenuBar* bar = window->menuBar();
    file = bar->addMenu(QStringLiteral("&Файл"));
    newTest = Add(file, QStringLiteral("&Новый тест"), QKeySequence::New);
    open = Add(file, QStringLiteral("&Открыть…"), QKeySequence::Open);
    save = Add(file, QStringLiteral("&Сохранить"), QKeySequence::Save);
    saveAs = Add(file, QStringLiteral("Сохранить &как…"), Keys("Ctrl+Shift+S"));
    file->addSeparator();
    import = Add(file, QStringLiteral("&Импорт вопросов (Aiken, GIFT, таблица)…"));
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Экспорт"));
    // Each action is stored with its format, so the window can connect them all in one loop and a
    // format added to kExportFormats gets its menu item here.
    for (const Format f : kExportFormats)
        exports.append({f, Add(exportMenu, ExportMenuText(f))});
    QMenu* encoding = file->addMenu(QStringLiteral("&Кодировка файла"));
    // An action group is exclusive by default, so choosing one encoding unchecks the other.
    auto* encodings = new QActionGroup(window);
    cp1251 = Add(encoding, QStringLiteral("Windows-1251"));
    utf8 = Add(encoding, QStringLiteral("UTF-8"));
    for (QAction* a : {cp1251, utf8}) {
        a->setCheckable(true);
        encodings->addAction(a);
    }
    file->addSeparator();
    quit = Add(file, QStringLiteral("В&ыход"), Keys("Ctrl+Q"));

    edit = bar->addMenu(QStringLiteral("&Правка"));
    undoAction = undo->createUndoAction(window, QStringLiteral("Отменить"));
    undoAction->setShortcut(QKeySequence::Undo);
    redoAction = undo->createRedoAction(window, QStringLiteral("Повторить"));
    // Ctrl+Y as well, once: twice over, the key would do nothing.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // Put in front because a menu shows the first shortcut of an action. Where the platform
    // already lists Ctrl+Y, its own order is kept.
    if (!redoKeys.contains(Keys("Ctrl+Y")))
        redoKeys.prepend(Keys("Ctrl+Y"));
    redoAction->setShortcuts(redoKeys);
    edit->addAction(undoAction);
    edit->addAction(redoAction);
    edit->addSeparator();
    add = Add(edit, QStringLiteral("&Добавить вопрос"), Keys("Ctrl+Return"));
    duplicate = Add(edit, QStringLiteral("&Копия вопроса"), Keys("Ctrl+D"));
    remove = Add(edit, QStringLiteral("&Удалить вопрос"), Keys("Ctrl+Delete"));
    up = Add(edit, QStringLiteral("Вопрос &выше"), Keys("Alt+Up"));
    down = Add(edit, QStringLiteral("Вопрос &ниже"), Keys("Alt+Down"));
    edit->addSeparator();
    QMenu* right = edit->addMenu(QStringLiteral("&Верный ответ"));
    // The array counts from 0 and the labels and keys from 1: rights[0] is «Ответ 1» with Ctrl+1,
    // rights[3] is «Ответ 4» with Ctrl+4.
    for (int a = 0; a < 4; ++a)
        rights[static_cast<size_t>(a)] = Add(right, QStringLiteral("Ответ &%1").arg(a + 1),
                                             QKeySequence(QStringLiteral("Ctrl+%1").arg(a + 1)));
    edit->addSeparator();
    find = Add(edit, QStringLiteral("&Найти…"), QKeySequence::Find);
    findNext = Add(edit, QStringLiteral("Найти &далее"), QKeySequence::FindNext);

    view = bar->addMenu(QStringLiteral("&Вид"));
    preview = Add(view, QStringLiteral("&Как увидит ученик"), Keys("F5"));
    // Checkable, so that it emits toggled, the signal the window follows to show and hide the
    // preview.
    preview->setCheckable(true);

    help = bar->addMenu(QStringLiteral("&Справка"));
    howTo = Add(help, QStringLiteral("&Как написать тест"));
    // The window is the context object, so the connection ends when the window goes.
    QObject::connect(howTo, &QAction::triggered, window, [window] {
        QMessageBox::information(window, QStringLiteral("Как написать тест"), HowToWriteATest());
    });
}

// Finds the place by looking up saveAs among the menu's present items. As built above, saveAs is
// at 3, so the new action goes in before item 4, the separator. A second call would put its action
// before the first one's, since both go right after saveAs. The menu owns the action.
QAction* EditorMenus::AddBesideSaving(const QString& name, const QString& text)
{
    auto* action = new QAction(text, file);
    action->setObjectName(name);
    const QList<QAction*> items = file->actions();
    const qsizetype after = items.indexOf(saveAs) + 1;
    // insertAction() with a null pointer appends, which covers saveAs being the last item.
    file->insertAction(after < items.size() ? items[after] : nullptr, action);
    return action;
}

// The keys and the limits are written out in the text, so a shortcut changed in the constructor
// has to be changed here as well.
QString HowToWriteATest()
{
    return QStringLiteral(
        "Слева — вопросы теста, справа — вопрос, который вы пишете.\n\n"
        "Наберите текст вопроса и четыре ответа. Enter переходит к следующему полю; "
        "после четвёртого ответа — к отметкам «верный»: стрелки вверх и вниз выбирают "
        "верный ответ. Из любого поля верный ответ отмечают Ctrl+1, Ctrl+2, Ctrl+3 или "
        "Ctrl+4. Ctrl+Enter добавляет новый вопрос, Ctrl+Z отменяет правку.\n\n"
        "В тесте должно быть от 30 до 100 вопросов. Замечания о вопросе видны под "
        "ответами и значком в списке.\n\n"
        "Сохраните тест в папку класса под именем без точки, например «История 7а»: "
        "это имя ученик увидит в списке тестов. F5 показывает вопрос так, как его "
        "увидит ученик.");
}

}  // namespace editor
