// Saving the test as a test file, as a conversation: the plan is the core's
// (saving.h); this asks the teacher what the plan leaves open, writes the
// file and says what came of it.
#pragma once

#include "document.h"

#include <QString>

#include <functional>

class QWidget;

namespace editor {

class TestSaver {
public:
    struct Hooks {
        std::function<void()> useUtf8;  // switch the document, as an undoable step
        std::function<void(int question, int piece)> focus;  // show the teacher where the fault is
    };
    TestSaver(QWidget* window, const TestDocument* doc, Hooks hooks);

    // Writes the test to `path`, asking first what only the teacher can decide.
    // True when the file was written.
    bool Save(const QString& path);
    // Asks for the file to save to, in `folder`, with `name` typed in; empty
    // when the teacher gives up.
    QString AskPath(const QString& folder, const QString& name);

    enum class SetAside { Save, Drop, Keep };
    // Unsaved changes of `testName`: save them, drop them, or stay.
    SetAside AskSetAside(const QString& testName);

private:
    QWidget* window_;
    const TestDocument* doc_;
    Hooks hooks_;
};

}  // namespace editor
