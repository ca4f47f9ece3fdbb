// Writing a file whole or not at all, keeping what a class folder expects of it.
#pragma once

#include <QByteArray>
#include <QString>

namespace editor {

// Writes `bytes` beside `path` and renames the copy over it, so that a crash
// leaves either the old file or the new one. A file that was there keeps its
// group and permissions; a new one in a folder that hands its group down (a
// guarded class folder) gets the folder's group and its read and write bits.
// Returns the reason in Russian when it fails, empty on success.
QString WriteWhole(const QString& path, const QByteArray& bytes);

}  // namespace editor
