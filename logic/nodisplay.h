// What a windowed program says when it is started where no display opens
// (a text console, ssh without -X): one Russian line and exit status 1,
// instead of the toolkit's abort with advice to reinstall.
#pragma once

#include <QString>
#include <QtGlobal>

namespace velumar {

// "velumar: не удалось открыть экран: …", ended with a line end.
QString NoDisplayLine(const QString& program);

// True when the environment names a display or a platform to open.
bool DisplayNamed();

// A message handler for while the application starts: a fatal message
// becomes NoDisplayLine of the running program and exit status 1, the
// platform plugin's warnings that lead up to it are dropped, so is the note
// DropRuntimeFolderNote drops, and every other message goes out as Qt would
// print it. Installed before the application
// object is made and removed right after.
void SayNoDisplayOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& text);

// A message handler for while a command-line program's application object is
// made: Qt's note that XDG_RUNTIME_DIR is not set is dropped (the program
// keeps nothing there, and the teacher's terminal is no place for it), every
// other message goes out as Qt would print it.
void DropRuntimeFolderNote(QtMsgType type, const QMessageLogContext& context, const QString& text);

}  // namespace velumar
