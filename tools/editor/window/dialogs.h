// The editor's small questions and notices, each a dialog of its own.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace editor {

// A message box with one button, «Понятно».
void Say(QWidget* parent, const QString& title, const QString& text, bool error);

// A file the pupil's program refuses for its shape: true when the teacher
// wants it opened to mend it.
bool AskToMend(QWidget* parent, const QString& why);

// An existing file to read, from `folder`; empty when the teacher gives up.
QString AskFileToRead(QWidget* parent, const QString& title, const QString& folder,
                      const QStringList& filters = {});

// Where the dialogs to open and save start: beside `file` when there is one;
// else the folder the editor was started in, unless that is the home folder
// and there is a class folder, which is nearer to hand then.
QString FolderToStart(const QString& file, const QString& startedIn, const QString& classFolder);

// A file to write, `proposed` typed in; empty when the teacher gives up.
QString AskFileToWrite(QWidget* parent, const QString& title, const QString& proposed);

}  // namespace editor
