/*
 * Modal dialogs for the editor window: a notice, a question about a refused file, and choosers for
 * reading and writing. A dialog is built on the stack, run with exec() and turned into a plain
 * return value, so nothing is kept between calls. FolderToStart shows nothing: it only works out
 * the folder that a caller can hand to the choosers.
 */
#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace editor {

void Say(QWidget* parent, const QString& title, const QString& text, bool error)
{
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("Понятно"), QMessageBox::AcceptRole);
    box.exec();
}

bool AskToMend(QWidget* parent, const QString& why)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ученик не сможет открыть тест"),
                    QStringLiteral("Программа ученика не откроет этот файл:\n%1\n\n"
                                   "Открыть его, чтобы исправить? Строки файла будут "
                                   "разложены по вопросам по шесть, как есть; проверьте "
                                   "вопросы с замечаниями.")
                        .arg(why),
                    QMessageBox::NoButton, parent);
    // Kept to be compared with clickedButton() after exec(). Escape acts as the one button with
    // the reject role, so closing the box counts as a refusal.
    QPushButton* open =
        box.addButton(QStringLiteral("Открыть и исправить"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Не открывать"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == open;
}

QString AskFileToRead(QWidget* parent, const QString& title, const QString& folder,
                      const QStringList& filters)
{
    QFileDialog dialog(parent, title, folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString FolderToStart(const QString& file, const QString& startedIn, const QString& classFolder)
{
    if (!file.isEmpty())
        return QFileInfo(file).absolutePath();
    const auto isDir = [](const QString& f) { return !f.isEmpty() && QFileInfo(f).isDir(); };
    // The home folder gives way only to a class folder that exists: started in home with one gives
    // the class folder, without one gives home, and started in any other existing folder gives
    // that folder.
    if (isDir(startedIn) && !(QDir(startedIn) == QDir::home() && isDir(classFolder)))
        return startedIn;
    return isDir(classFolder) ? classFolder : QDir::homePath();
}

QString AskFileToWrite(QWidget* parent, const QString& title, const QString& proposed)
{
    QFileDialog dialog(parent, title, proposed);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets that of the proposal: with "a.csv" proposed, "b" becomes
    // "b.csv".
    dialog.setDefaultSuffix(QFileInfo(proposed).suffix());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

}  // namespace editor
