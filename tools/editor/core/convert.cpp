/*
 * Converts questions from one file to another without a window. RunConvert sorts the arguments,
 * settles the target format from the name, reads the source once and parses it into questions.
 * From there the path splits: a test file goes through a TestDocument and a save plan, any other
 * format through ExportQuestions. Questions left out on the way are listed on the error text, and
 * the rest are still written, but the exit status becomes 1.
 */
#include "convert.h"

#include "document.h"
#include "exporting.h"
#include "formats.h"
#include "russian.h"
#include "savefile.h"
#include "saving.h"
#include "testfile.h"

#include <QDir>
#include <QFileInfo>

namespace editor {

namespace {

QString Questions(qsizetype n)
{
    return velumar::Counted(n, QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                            QStringLiteral("вопросов"));
}

void ListRefused(const QString& file, const QList<Refusal>& refused, QString* err)
{
    for (const Refusal& r : refused) {
        if (r.line > 0)
            *err +=
                QStringLiteral("%1:%2: вопрос пропущен: %3.\n").arg(file).arg(r.line).arg(r.reason);
        else
            *err += QStringLiteral("%1: вопрос № %2 пропущен: %3.\n")
                        .arg(file)
                        .arg(r.question)
                        .arg(r.reason);
    }
}

}  // namespace

QString ConvertUsage()
{
    return QStringLiteral(
        "Использование: velumar-editor --convert [--utf8] [--answers] ИСТОЧНИК КУДА\n"
        "Переводит вопросы из одного формата в другой без окна.\n"
        "Читает: файл теста (имя без точки), Aiken (.txt, .aiken), GIFT (.gift, .txt),\n"
        "таблицу CSV (.csv) или xlsx (.xlsx): вопрос, четыре ответа, номер верного.\n"
        "Пишет: файл теста (КУДА без точки), Aiken (.txt), GIFT (.gift), CSV (.csv),\n"
        "PDF для печати (.pdf; с ключом --answers — с отмеченными верными ответами).\n"
        "Новый файл теста сохраняется в Windows-1251 с концами строк CR LF, с ключом\n"
        "--utf8 — в UTF-8; если Windows-1251 не вмещает текст, тоже в UTF-8.\n"
        "Код выхода: 0 — все вопросы переведены, 1 — часть вопросов пропущена (они\n"
        "перечислены) или ничего не записано, 2 — неверный вызов.\n");
}

// Appends to out and err and returns the exit status. Every return of 2 comes before anything is
// written: a bad option, a wrong number of names, or a format that can't be told.
int RunConvert(const QStringList& args, QString* out, QString* err, const PdfWriter& pdf)
{
    QStringList paths;
    bool utf8 = false, answers = false, optionsDone = false;
    for (const QString& a : args) {
        if (!optionsDone && a == u"--") {
            // Only the first "--" ends the options; a second one is taken as a path.
            optionsDone = true;
        } else if (!optionsDone && a == u"--utf8") {
            utf8 = true;
        } else if (!optionsDone && a == u"--answers") {
            answers = true;
        } else if (!optionsDone && a.startsWith(u'-') && a.size() > 1) {
            *err +=
                QStringLiteral("velumar-editor: неизвестный ключ %1\n").arg(velumar::Quoted(a)) +
                ConvertUsage();
            return 2;
        } else {
            // A lone "-" also lands here, since the unknown option test asks for more than one
            // character.
            paths.append(a);
        }
    }
    if (paths.size() != 2) {
        *err += QStringLiteral("velumar-editor: для --convert нужны два имени: откуда и куда\n") +
                ConvertUsage();
        return 2;
    }
    const QString& source = paths[0];
    const QString& dest = paths[1];
    // The target is judged before the source is read, so a name that fits no format is refused
    // without touching either file.
    Format to = FormatForWriting(dest);
    if (to == Format::Unknown) {
        *err += QStringLiteral(
                    "velumar-editor: по имени %1 не понять, в каком формате писать: "
                    "нужно .txt, .gift, .csv, .pdf или имя без точки для теста\n")
                    .arg(velumar::Quoted(dest));
        return 2;
    }
    // --answers matters for PDF alone; with other targets it is accepted and changes nothing, just
    // as --utf8 does outside test files.
    if (to == Format::Pdf && answers)
        to = Format::PdfWithAnswers;

    const velumar::TestFileBytes file = velumar::ReadTestFileBytes(source);
    if (file.error) {
        *err += file.error.message + u'\n';
        return 1;
    }
    // The name alone may not decide, since a .txt can be Aiken or GIFT, so the bytes are passed
    // too. The same bytes are parsed below, without a second read.
    const Format from = FormatForReading(source, file.bytes);
    if (from == Format::Unknown) {
        *err += QStringLiteral(
                    "velumar-editor: не понять, в каком формате %1: ни Aiken, ни GIFT "
                    "(назовите файл .gift, .csv или .xlsx, если это они)\n")
                    .arg(velumar::Quoted(source));
        return 2;
    }
    QString error;
    // A filled error means the file as a whole gave nothing to convert; faults of single questions
    // come back in in.refused and don't stop the work.
    Imported in = ReadQuestions(from, source, file.bytes, &error);
    if (!error.isEmpty()) {
        *err += QStringLiteral("velumar-editor: %1: %2\n").arg(source, error);
        return 1;
    }
    ListRefused(source, in.refused, err);
    const bool refusedAny = !in.refused.isEmpty();

    // Notes are shown but, unlike refusals, leave the exit status alone.
    for (const QString& note : in.notes)
        *err += QStringLiteral("%1: %2.\n").arg(source, note);

    if (to != Format::TestFile) {
        const ExportOutcome x =
            ExportQuestions(in.questions, to, QFileInfo(source).completeBaseName(), dest, pdf);
        // Listed before the failure is looked at, so the reasons for single questions are shown
        // even when nothing could be written.
        ListRefused(dest, x.refused, err);
        if (!x.failure.isEmpty()) {
            *err += QStringLiteral("velumar-editor: %1\n").arg(x.failure);
            return 1;
        }
        *out += QStringLiteral("%1 (%2): %3 из %4.\n")
                    .arg(dest, FormatName(to), Questions(x.written), QFileInfo(source).fileName());
        // A refusal on either side, reading or writing, is enough for 1, although the target has
        // been written.
        return refusedAny || !x.refused.isEmpty() ? 1 : 0;
    }

    TestDocument doc;
    if (utf8)
        doc.SetEncoding(velumar::TextEncoding::Utf8);
    // Inserting at count() appends, which keeps the source's order. The questions are moved out,
    // so in.questions must not be used after this loop; the final message counts the document
    // instead.
    for (velumar::Question& q : in.questions)
        doc.Insert(doc.count(), Draft{std::move(q), nullptr});
    SavePlan plan = PlanTestFile(doc, dest);
    // With no one to ask, the offer of UTF-8 is accepted at once. The message has to be taken
    // before the second planning, which replaces the plan that holds it.
    if (plan.step == SavePlan::Step::OfferUtf8) {
        *out += QStringLiteral("%1 Тест сохранён в UTF-8.\n").arg(plan.encoded.fault.message);
        doc.SetEncoding(velumar::TextEncoding::Utf8);
        plan = PlanTestFile(doc, dest);
    }
    // No one is there to insist on a file the pupil's program refuses.
    if (plan.step != SavePlan::Step::Write) {
        *err += QStringLiteral("velumar-editor: тест %1 не записан: %2\n")
                    .arg(velumar::Quoted(dest), plan.encoded.fault.message);
        return 1;
    }
    // An empty answer from WriteWhole means success; otherwise it is the reason shown to the user.
    if (const QString why = WriteWhole(dest, plan.encoded.bytes); !why.isEmpty()) {
        *err += QStringLiteral("velumar-editor: %1\n").arg(why);
        return 1;
    }
    *out += QStringLiteral("%1 (%2): %3 из %4.\n")
                .arg(dest, FormatName(to), Questions(doc.count()), QFileInfo(source).fileName());
    return refusedAny ? 1 : 0;
}

}  // namespace editor
