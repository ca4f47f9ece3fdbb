/*
 * Moves questions between tests and files and words the outcome as a TransferReport for the
 * window. An import reads the file's bytes once, picks the format from the path and those bytes,
 * and returns the questions together with what was left out. An export leaves the writing to
 * ExportQuestions and reports its failure, its refusals or its count. Publishing reads a saved
 * file back and passes on the callback's own report.
 */
#include "transfer.h"

#include "exporting.h"
#include "printout.h"
#include "russian.h"
#include "testfile.h"

#include <QFile>
#include <QFileInfo>

namespace editor {

namespace {

QString RefusalList(const QList<Refusal>& refused)
{
    QStringList lines;
    for (const Refusal& r : refused) {
        lines.append(r.line > 0 ? QStringLiteral("строка %1: %2").arg(r.line).arg(r.reason)
                                : QStringLiteral("вопрос № %1: %2").arg(r.question).arg(r.reason));
    }
    return lines.join(u'\n');
}

}  // namespace

QString QuestionsWord(qsizetype n)
{
    return velumar::Counted(n, QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                            QStringLiteral("вопросов"));
}

ImportOutcome ImportFrom(const QString& path)
{
    ImportOutcome outcome;
    const QString name = QFileInfo(path).fileName();
    const velumar::TestFileBytes file = velumar::ReadTestFileBytes(path);
    if (file.error) {
        outcome.report = {QStringLiteral("Вопросы не импортированы"), file.error.message, true,
                          true};
        return outcome;
    }
    QString error;
    Imported in = ReadQuestions(FormatForReading(path, file.bytes), path, file.bytes, &error);
    // The error text decides, not the number of questions: a file read without error that yields
    // none is reported as 0 added.
    if (!error.isEmpty()) {
        outcome.report = {QStringLiteral("Вопросы не импортированы"),
                          QStringLiteral("%1: %2.").arg(name, error), true, true};
        return outcome;
    }
    QString text =
        QStringLiteral("Из файла %1 добавлено: %2.")
            .arg(velumar::Quoted(name), QuestionsWord(static_cast<qsizetype>(in.questions.size())));
    if (!in.refused.isEmpty()) {
        text += QStringLiteral(
                    "\n\nПропущено: %1 — в тесте у вопроса четыре ответа и один "
                    "верный:\n%2")
                    .arg(QuestionsWord(in.refused.size()), RefusalList(in.refused));
    }
    for (const QString& note : in.notes)
        text += QStringLiteral("\n\nЗаметьте: %1.").arg(note);
    // An import that got this far always asks for a box, but it is marked as an error only when
    // questions were refused; notes alone do not do that.
    outcome.report = {QStringLiteral("Импорт вопросов"), text, true, !in.refused.isEmpty()};
    // Moved out only now, because the text above needed the count.
    outcome.questions = std::move(in.questions);
    return outcome;
}

QString ExportMenuText(Format format)
{
    switch (format) {
        case Format::Aiken:
            return QStringLiteral("в Aiken…");
        case Format::Gift:
            return QStringLiteral("в GIFT…");
        case Format::Csv:
            return QStringLiteral("в таблицу CSV…");
        case Format::Pdf:
            return QStringLiteral("в PDF для печати…");
        case Format::PdfWithAnswers:
            return QStringLiteral("в PDF для печати, с ответами…");
        // Formats without menu words of their own end at FormatName. Listing them instead of using
        // a default lets the compiler warn when a new Format is not handled.
        case Format::Unknown:
        case Format::TestFile:
        case Format::Xlsx:
            break;
    }
    return FormatName(format);
}

TransferReport ExportTo(const std::vector<velumar::Question>& questions, Format format,
                        const QString& title, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const ExportOutcome x = ExportQuestions(questions, format, title, path, WritePrintout);
    if (!x.failure.isEmpty())
        return {QStringLiteral("Экспорт не выполнен"), x.failure, true, true};
    // A partial export leaves a written file, yet is flagged as an error so that the list of
    // skipped questions gets read.
    if (!x.refused.isEmpty()) {
        return {QStringLiteral("Экспорт"),
                QStringLiteral("Записано в %1, но пропущено: %2:\n%3")
                    .arg(velumar::Quoted(name), QuestionsWord(x.refused.size()),
                         RefusalList(x.refused)),
                true, true};
    }
    return {QStringLiteral("Экспорт"),
            QStringLiteral("Записано: %1, %2.").arg(path, QuestionsWord(x.written)), false, false};
}

TransferReport PublishSaved(
    const QString& path,
    const std::function<TransferReport(const QString&, const QByteArray&)>& publish)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("Опубликовать в классе"),
                QStringLiteral("Файл %1 не прочитать: %2").arg(path, file.errorString()), true,
                true};
    return publish(QFileInfo(path).fileName(), file.readAll());
}

}  // namespace editor
