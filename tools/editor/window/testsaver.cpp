/*
 * Carries a test from the open document to disk and puts the choices on the way to the teacher in
 * modal boxes. Save gets a plan from PlanTestFile, and the plan's step decides whether it offers
 * UTF-8, stops, warns or goes straight to writing the encoded bytes. AskPath and AskSetAside only
 * collect an answer; acting on it is left to their caller. The document is held by a const
 * pointer, so the switch to UTF-8 goes through a hook.
 */
#include "testsaver.h"

#include "dialogs.h"
#include "russian.h"
#include "savefile.h"
#include "saving.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace editor {

namespace {

// True when the teacher presses `yes`; «Не сохранять» is the other way out.
bool Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
         const QString& yes, bool yesIsDefault)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::RejectRole);
    box.setDefaultButton(yesIsDefault ? accept : no);
    box.exec();
    // Comparing with `accept` makes Escape or closing the box count as a refusal.
    return box.clickedButton() == accept;
}

}  // namespace

TestSaver::TestSaver(QWidget* window, const TestDocument* doc, Hooks hooks)
    : window_(window), doc_(doc), hooks_(std::move(hooks))
{
}

bool TestSaver::Save(const QString& path)
{
    SavePlan plan = PlanTestFile(*doc_, path);
    // Points into `plan`, and showFault reads it only when called, so it tells of the plan in
    // force at that moment.
    const EncodeFault* fault = &plan.encoded.fault;
    const auto showFault = [&] {
        // Faults number questions from 1 while the hook takes an index from 0: a fault in question
        // 3 focuses index 2. With 0 there is no question to go to.
        if (fault->question > 0)
            hooks_.focus(fault->question - 1, fault->piece);
    };
    if (plan.step == SavePlan::Step::OfferUtf8) {
        if (!Ask(window_, QMessageBox::Question, QStringLiteral("Сохранить в UTF-8?"),
                 fault->message + QStringLiteral("\n\nСохранить тест в кодировке UTF-8?"),
                 QStringLiteral("Сохранить в UTF-8"), true)) {
            showFault();
            return false;
        }
        hooks_.useUtf8();
        // The bytes of the first plan predate the switch, so the plan is made afresh. The new one
        // may still stop or warn, and meets the checks below like a first plan.
        plan = PlanTestFile(*doc_, path);
        fault = &plan.encoded.fault;
    }
    if (plan.step == SavePlan::Step::Stop) {
        Say(window_, QStringLiteral("Тест не сохранён"), fault->message, true);
        showFault();
        return false;
    }
    // The refusal is the default button here, so a habitual Enter does not write a test that
    // students cannot open.
    if (plan.step == SavePlan::Step::WriteRefused &&
        !Ask(window_, QMessageBox::Warning, QStringLiteral("Ученик не сможет открыть тест"),
             QStringLiteral("Программа ученика не откроет этот тест:\n%1\n\n"
                            "Сохранить его всё равно, чтобы дописать позже?")
                 .arg(fault->message),
             QStringLiteral("Сохранить всё равно"), false))
        return false;
    if (const QString why = WriteWhole(path, plan.encoded.bytes); !why.isEmpty()) {
        Say(window_, QStringLiteral("Тест не сохранён"), why, true);
        return false;
    }
    return true;
}

QString TestSaver::AskPath(const QString& folder, const QString& name)
{
    QFileDialog dialog(window_, QStringLiteral("Сохранить тест"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя теста (без точки):"));
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

TestSaver::SetAside TestSaver::AskSetAside(const QString& testName)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Редактор тестов"),
                    QStringLiteral("В тесте %1 есть несохранённые изменения. Сохранить их?")
                        .arg(velumar::Quoted(testName)),
                    QMessageBox::NoButton, window_);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* drop = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // With three buttons the one for Escape is named outright, so dismissing the box means Keep
    // and the unsaved changes stay.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SetAside::Save;
    return box.clickedButton() == drop ? SetAside::Drop : SetAside::Keep;
}

}  // namespace editor
