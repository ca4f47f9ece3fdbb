/*
 * Puts test files through ReadTest and turns the outcome into findings for a teacher. CheckFile
 * makes one report per file: a refusal ends it with errors, while a file that loads goes on to
 * warnings about its name, number of questions, shape and each question. Run reads the command
 * line, expands folders into files, gathers the reports and only then formats them into the
 * strings it is given. Warnings leave its exit code alone; a file that does not load, an
 * unreadable folder or one without tests makes it 1.
 */
#include "checker.h"

#include "questiontexts.h"
#include "rules.h"
#include "russian.h"
#include "shape.h"
#include "testfile.h"
#include "testnames.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <dirent.h>

#include <cerrno>

using namespace velumar;

namespace check {

namespace {

constexpr int kBlockLines = 6;

// The line of the file that holds piece `piece` (0 question, 1-4 answers,
// 5 right answer) of question k.
int LineOf(int k, int piece)
{
    return kBlockLines * (k - 1) + 1 + piece;
}

// Takes the question before the line, while Finding holds the line first; swapping them would
// compile and point at the wrong place. Zero for both means the finding is about the file as a
// whole.
Finding Warn(int question, int line, QString text)
{
    return {Finding::Severity::Warning, line, question, std::move(text)};
}

// The file's lines as the loader reads them, for looking at a file it refused.
QStringList LinesOf(const QByteArray& bytes)
{
    QList<QByteArray> raw = bytes.split('\n');
    // A final line break leaves an empty piece after the split: "a\nb\n" gives three pieces for
    // two lines. Kept, it would shift the count of lines by one.
    if (bytes.endsWith('\n'))
        raw.removeLast();
    for (QByteArray& l : raw) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    // Remembered before the mark is cut off, because EncodingOfLines gets the lines without it and
    // has to be told that it was there.
    const bool bom = !raw.isEmpty() && raw[0].startsWith("\xEF\xBB\xBF");
    if (bom)
        raw[0].remove(0, 3);
    // The loader's own choice; it refused a file that mixes encodings before this.
    TextEncoding encoding = TextEncoding::Utf8;
    EncodingOfLines(raw, bom, QString(), &encoding);
    // Stateless, because one decoder serves all the lines: a sequence broken off at the end of one
    // line must not spill into the next.
    QStringDecoder decoder =
        encoding == TextEncoding::Utf8
            ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
            : Windows1251Decoder();
    QStringList lines;
    lines.reserve(raw.size());
    for (const QByteArray& l : raw)
        lines.append(decoder.decode(l));
    return lines;
}

}  // namespace

// A text the test window cannot show whole even at its smallest size: the
// pupil sees its start and an ellipsis on screen.
void LookAtFit(const Question& q, int k, QList<Finding>* out)
{
    if (!qGuiApp)
        return;  // no fonts to measure with
    for (int piece = 0; piece < 5; ++piece) {
        const QString& text = piece == 0 ? q.text : q.answers[static_cast<size_t>(piece - 1)];
        // The second argument is -1 for the question text and 0 to 3 for the answers. The right
        // answer's line, piece 5, is not measured.
        const WholeText fit = FitInTestWindow(text, piece - 1);
        if (fit.whole)
            continue;
        const QString what =
            piece == 0 ? QStringLiteral("текст вопроса") : QStringLiteral("ответ %1").arg(piece);
        // Russian nouns take one of three forms after a number: 1 знак, 2 знака, 5 знаков.
        const auto chars = [](qsizetype n) {
            return Counted(n, QStringLiteral("знак"), QStringLiteral("знака"),
                           QStringLiteral("знаков"));
        };
        out->append(Warn(k, LineOf(k, piece),
                         QStringLiteral("вопрос № %1, строка %2: %3 (%4) не поместится в окне "
                                        "теста целиком даже самым мелким шрифтом, когда окно "
                                        "показано в полный размер (при масштабе экрана 100 %, "
                                        "а при большем — если окно умещается на экране): видно "
                                        "будет только начало, %5, а весь текст ученик прочтёт "
                                        "лишь по клавише F2. Сократите его.")
                             .arg(k)
                             .arg(LineOf(k, piece))
                             .arg(what, chars(text.size()), chars(fit.wholeChars))));
    }
}

// The checks do not exclude one another, so one question may add several findings. They are
// warnings, since the file has already loaded.
void LookAtQuestion(const Question& q, int k, QList<Finding>* out)
{
    const QString where = QStringLiteral("вопрос № %1, строка %2: ");
    if (q.text.isEmpty())
        out->append(Warn(k, LineOf(k, 0),
                         where.arg(k).arg(LineOf(k, 0)) + QStringLiteral("текст вопроса пуст.")));
    const std::array<QString, 4>& answers = q.answers;
    for (int j = 0; j < 4; ++j) {
        if (answers[j].isEmpty())
            out->append(Warn(
                k, LineOf(k, j + 1),
                where.arg(k).arg(LineOf(k, j + 1)) + QStringLiteral("ответ %1 пуст.").arg(j + 1)));
    }
    // Empty answers are reported above; two of them are not a second mistake.
    for (int a = 0; a < 4; ++a) {
        // Each pair is compared once, so three equal answers give three findings: 1 and 2, 1 and
        // 3, 2 and 3. The comparison is exact, and answers that differ only in case pass.
        for (int b = a + 1; b < 4; ++b) {
            if (answers[a].isEmpty() || answers[a] != answers[b])
                continue;
            // The answer's own text is filled in last. Put in earlier, a percent sign and digit
            // inside it would be taken for a placeholder by the next arg call.
            out->append(Warn(k, LineOf(k, a + 1),
                             QStringLiteral("вопрос № %1: ответы %2 и %3 (строки %4 и %5) "
                                            "одинаковые: %6 — ученик не отличит их.")
                                 .arg(k)
                                 .arg(a + 1)
                                 .arg(b + 1)
                                 .arg(LineOf(k, a + 1))
                                 .arg(LineOf(k, b + 1))
                                 .arg(Quoted(answers[a]))));
            // The finding's own line is that of the first answer; this adds the second to the
            // entry just appended.
            out->last().otherLine = LineOf(k, b + 1);
        }
    }
    if (q.rightAnswer < 1 || q.rightAnswer > 4) {
        const QString shown = q.rightAnswerLine.isEmpty()
                                  ? QStringLiteral("строка пуста")
                                  : QStringLiteral("в ней %1").arg(Quoted(q.rightAnswerLine));
        out->append(Warn(k, LineOf(k, 5),
                         where.arg(k).arg(LineOf(k, 5)) +
                             QStringLiteral("номер верного ответа должен быть от 1 до 4, а %1: "
                                            "ни один ответ не будет засчитан верным.")
                                 .arg(shown)));
    }
}

// Only the lower bound is tested, and exactly kFewestQuestions is enough. Too many questions is a
// refusal by the loader, so kMaxQuestions serves only the message here.
std::optional<Finding> CountFinding(int questions)
{
    if (questions >= kFewestQuestions)
        return std::nullopt;
    return Warn(0, 0,
                QStringLiteral("в тесте %1, а памятка учителю просит от %2 "
                               "до %3 вопросов.")
                    .arg(Counted(questions, QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                                 QStringLiteral("вопросов")))
                    .arg(kFewestQuestions)
                    .arg(kMaxQuestions));
}

int FileReport::warnings() const
{
    int n = 0;
    for (const Finding& f : findings)
        n += f.severity == Finding::Severity::Warning ? 1 : 0;
    return n;
}

// A file that does not load gets its verdict before warnings are counted, so errors never show up
// as a number.
QString FileReport::Verdict() const
{
    if (!loads)
        return QStringLiteral("не загрузится");
    const int n = warnings();
    if (n == 0)
        return QStringLiteral("в порядке");
    return Counted(n, QStringLiteral("предупреждение"), QStringLiteral("предупреждения"),
                   QStringLiteral("предупреждений"));
}

// `loads` is set only after both error returns, so a report with it set has its question count and
// encoding filled in as well.
FileReport CheckFile(const QString& path)
{
    FileReport r;
    r.path = path;
    r.name = QFileInfo(path).fileName();
    TestFileBytes file = ReadTestFileBytes(path);
    if (file.error) {
        r.findings.append({Finding::Severity::Error, 0, 0, file.error.message});
        return r;
    }
    Test test;
    TextEncoding used{};
    TestBytesDevice device(file.bytes);
    const LoadError e = ReadTest(device, r.name, &test, &used);
    // A line lost or added in the middle shows only at the end; say where it began.
    std::optional<ShapeFault> shape;
    // A file that loads is looked at too: one line lost and another added further on leave the
    // total a multiple of six, though the questions between them are shifted. After other refusals
    // the lines are left alone, because LinesOf counts on the encoding having been settled.
    if (!e || e.kind == LoadError::Kind::IncompleteBlock ||
        e.kind == LoadError::Kind::TooManyQuestions)
        shape = FindShapeFault(LinesOf(file.bytes));
    if (e) {
        if (shape)
            r.findings.append({Finding::Severity::Error, shape->firstLine, shape->question,
                               QStringLiteral("в файле %1 %2").arg(Quoted(r.name), shape->text)});
        r.findings.append({Finding::Severity::Error, e.line, e.question, e.message});
        return r;
    }
    r.loads = true;
    r.questions = static_cast<int>(test.questions.size());
    r.encoding = used;

    // Checked after loading because a path named on the command line may have any name, while
    // those from TestFilesIn come from the list of tests.
    if (!IsTestFileName(r.name)) {
        r.findings.append(Warn(0, 0,
                               QStringLiteral("у имени файла есть расширение: в списке "
                                              "тестов у ученика этого файла не будет. "
                                              "Уберите из имени точку и всё после неё.")));
    }
    if (std::optional<Finding> few = CountFinding(r.questions))
        r.findings.append(*few);
    // The file loads, so the same kind of fault that is an error above is only a warning here.
    if (shape)
        r.findings.append(Warn(shape->question, shape->firstLine, shape->text));
    for (int k = 1; k <= r.questions; ++k) {
        LookAtQuestion(test.questions[static_cast<size_t>(k - 1)], k, &r.findings);
        LookAtFit(test.questions[static_cast<size_t>(k - 1)], k, &r.findings);
    }
    return r;
}

QStringList TestFilesIn(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : TestNamesIn(folder))
        paths.append(dir.filePath(name));
    return paths;
}

QStringList SkippedFilesIn(const QString& folder)
{
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::LocaleAware);
    for (const QFileInfo& info : entries) {
        // The log is passed over by name, as it belongs in the folder and is not a test with a
        // wrong name.
        if (!IsTestFileName(info.fileName()) && info.fileName() != kLogFileName)
            names.append(info.fileName());
    }
    return names;
}

// QDir::System brings in what QDir::Files alone leaves out, such as pipes and dangling links.
// Names with a dot are skipped, since the list of tests would not show them whatever they are.
QStringList NotFilesIn(const QString& folder)
{
    QStringList reasons;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name | QDir::LocaleAware);
    for (const QString& name : names) {
        if (name.contains(u'.') || IsRegularFile(dir.filePath(name)))
            continue;
        // Refused before anything is opened: it says what the entry is.
        reasons.append(ReadTestFileBytes(dir.filePath(name)).error.message);
    }
    return reasons;
}

QString FormatReport(const FileReport& r)
{
    QString out =
        QStringLiteral("Файл %1 (%2)\n").arg(Quoted(r.name), QDir::toNativeSeparators(r.path));
    if (r.loads) {
        out += QStringLiteral("  Вопросов: %1").arg(r.questions);
        if (r.encoding) {
            out += QStringLiteral(", кодировка: %1")
                       .arg(*r.encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8")
                                                              : QStringLiteral("Windows-1251"));
        }
        out += QStringLiteral(".\n");
    }
    for (const Finding& f : r.findings) {
        out += f.severity == Finding::Severity::Error ? QStringLiteral("  Ошибка: ")
                                                      : QStringLiteral("  Предупреждение: ");
        out += f.text + u'\n';
    }
    return out;
}

// Returns an empty string when the folder opens, otherwise the reason in words.
QString UnreadableFolder(const QString& folder)
{
    // Listed through Qt, a folder that cannot be read looks empty.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir) {
        ::closedir(dir);
        return QString();
    }
    // errno still holds opendir's failure here; a library call put in between could overwrite it.
    switch (errno) {
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав на чтение папки");
        case EIO:
            return QStringLiteral("ошибка чтения с диска");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        default:
            return QStringLiteral("папка не читается (код %1)").arg(errno);
    }
}

QString Usage()
{
    return QStringLiteral(
        "Использование: velumar-check [--help | --version] ФАЙЛ_ИЛИ_ПАПКА...\n"
        "Проверяет файлы тестов так, как их прочтёт программа ученика.\n"
        "Для папки проверяются все файлы без расширения, как их показывает список тестов.\n"
        "Для каждого файла выводятся ошибки, из-за которых тест не загрузится, и\n"
        "предупреждения о том, что похоже на ошибку учителя.\n"
        "Код выхода: 0 — все файлы загрузятся, 1 — не все, 2 — неверный вызов.\n");
}

// Returns 0 when everything loads, 1 when something does not and 2 for a wrong call. Text is
// appended to `out` and `err`, so both must be valid pointers, and what they already hold stays.
int Run(const QStringList& args, QString* out, QString* err)
{
    QStringList paths;
    bool optionsDone = false;
    for (const QString& a : args) {
        // After "--" everything is a path, which lets a file whose name starts with a dash be
        // checked. A lone "-" is a path as well, because of the size test below.
        if (!optionsDone && a == QStringLiteral("--")) {
            optionsDone = true;
        } else if (!optionsDone && (a == QStringLiteral("--help") || a == QStringLiteral("-h"))) {
            *out += Usage();
            return 0;
        } else if (!optionsDone && a.startsWith(u'-') && a.size() > 1) {
            *err += QStringLiteral("velumar-check: неизвестный ключ %1\n").arg(Quoted(a)) + Usage();
            return 2;
        } else {
            paths.append(a);
        }
    }
    if (paths.isEmpty()) {
        *err += QStringLiteral("velumar-check: не указано, что проверять\n") + Usage();
        return 2;
    }

    // Reports are held back until all paths are done, so the notes about folders come out ahead of
    // them.
    QList<FileReport> reports;
    bool allLoad = true;
    for (const QString& p : paths) {
        // Whatever is not a folder goes to CheckFile, a path that does not exist included, so it
        // gets a report of its own.
        if (!QFileInfo(p).isDir()) {
            reports.append(CheckFile(p));
            continue;
        }
        if (const QString why = UnreadableFolder(p); !why.isEmpty()) {
            *out += QStringLiteral("Папку %1 не прочитать: %2.\n\n")
                        .arg(Quoted(QDir::toNativeSeparators(p)), why);
            allLoad = false;
            // One unreadable folder does not stop the rest: it spoils the exit code, and the next
            // path is taken.
            continue;
        }
        const QStringList files = TestFilesIn(p);
        const QStringList skipped = SkippedFilesIn(p);
        // This note and the one about names that are not regular files are only information and
        // leave the exit code as it is.
        if (!skipped.isEmpty()) {
            *out +=
                QStringLiteral(
                    "В папке %1 файлы с расширением, которых нет в списке тестов у "
                    "ученика: %2.\n\n")
                    .arg(Quoted(QDir::toNativeSeparators(p)), skipped.join(QStringLiteral(", ")));
        }
        const QStringList notFiles = NotFilesIn(p);
        if (!notFiles.isEmpty()) {
            *out += QStringLiteral(
                        "В папке %1 есть имена без расширения, которых нет в списке "
                        "тестов у ученика, потому что это не обычные файлы:\n  %2\n\n")
                        .arg(Quoted(QDir::toNativeSeparators(p)),
                             notFiles.join(QStringLiteral("\n  ")));
        }
        if (files.isEmpty()) {
            *out +=
                QStringLiteral("В папке %1 нет ни одного файла теста (файла без расширения).\n\n")
                    .arg(Quoted(QDir::toNativeSeparators(p)));
            allLoad = false;  // the pupil would have nothing to pick
        }
        for (const QString& f : files)
            reports.append(CheckFile(f));
    }

    for (const FileReport& r : reports) {
        *out += FormatReport(r) + u'\n';
        // Once false, this stays false, whether a report or a folder made it so.
        allLoad = allLoad && r.loads;
    }
    if (!reports.isEmpty()) {
        *out += QStringLiteral("Итого:\n");
        for (const FileReport& r : reports)
            *out += QStringLiteral("  %1 — %2\n").arg(Quoted(r.name), r.Verdict());
    }
    return allLoad ? 0 : 1;
}

}  // namespace check
