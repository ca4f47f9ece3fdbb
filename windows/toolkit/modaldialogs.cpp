/*
 * Each call builds a box on the stack, puts Russian captions on its buttons and blocks in exec()
 * until it is answered.
 */
#include "modaldialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velumar::toolkit {

QString ModalDialogs::InputBox(const QString& prompt, const QString& title,
                               const QString& defaultText)
{
    QInputDialog box;
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(defaultText);
    box.setOkButtonText(QStringLiteral("ОК"));
    box.setCancelButtonText(QStringLiteral("Отмена"));
    // Cancel gives the same empty text as OK on an empty field, so isEmpty() cannot tell the two
    // apart.
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.textValue();
}

void ModalDialogs::MessageBox(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
    box.exec();
}

bool ModalDialogs::Question(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No);
    // Only the caption changes: the button stays the standard Yes, which exec() returns and the
    // last line compares with.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace velumar::toolkit
