/*
 * Serves the checker's commands on the saved states of a class folder. RunUnfinished picks the
 * command from the first argument and hands the rest to List, Discard or DiscardDamaged, which
 * open an AttemptStore on a folder and walk its entries. Messages are appended to the caller's two
 * strings, and the returned number is the exit status. An entry's state has to be ok() before the
 * fields of its value mean anything.
 */
#include "unfinished.h"

#include "savedtest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using velumar::AttemptStore;
using velumar::SavedTest;
using velumar::UnfinishedEntry;

namespace check {

namespace {

QString Quoted(const QString& text)
{
    return u'«' + text + u'»';
}

QString Folder(const QString& path)
{
    return Quoted(QDir::toNativeSeparators(path));
}

// Whether the folder still holds the very test the state was saved from.
QString TestFileNote(const QString& folder, const SavedTest& s)
{
    QFile f(QDir(folder).filePath(s.testName));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("; файла теста в папке уже нет");
    // The whole file is hashed byte for byte, so even a change of encoding or line ends counts as
    // a changed test. When reading fails halfway, addData returns false and the partial digest is
    // never compared.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QStringLiteral("; файл теста не читается");
    // toHex writes lowercase digits, so the fingerprint has to be kept as lowercase hexadecimal
    // SHA-256 for an unchanged file to match.
    if (hash.result().toHex() != s.fingerprint)
        return QStringLiteral("; тест с тех пор изменён, продолжить его нельзя");
    return QString();
}

QString Line(const QString& folder, const UnfinishedEntry& e)
{
    // A state that could not be read has no surname or test to show, so the line falls back on the
    // file name and the problem.
    if (!e.state.ok()) {
        return QStringLiteral("  файл %1 не читается: %2\n")
            .arg(Quoted(velumar::kUnfinishedFolderName + u'/' + e.fileName),
                 e.state.problem.message);
    }
    const SavedTest& s = e.state.value;
    // Each arg call fills the lowest markers still left, so the calls must keep this order: %1 and
    // %2 together, %3 to %7 one by one, then %8 and %9 together. An empty note simply leaves
    // nothing after the date.
    return QStringLiteral(
               "  %1 — %2: вопрос № %3 из %4, верных %5, время %6 мин %7 с, сохранён %8%9\n")
        .arg(s.account.isEmpty()
                 ? s.surname
                 : QStringLiteral("%1 (учётная запись %2)").arg(s.surname, s.account),
             Quoted(s.testName))
        .arg(s.position)
        .arg(s.order.size())
        .arg(s.right)
        .arg(s.minutes)
        .arg(s.seconds)
        .arg(s.savedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
             TestFileNote(folder, s));
}

// One bad folder doesn't stop the rest: with three folders and the second unopenable, the first
// and third are still listed and the status is 1. A folder without entries is no error, and
// unreadable entries are printed and counted without changing the status.
int List(const QStringList& folders, QString* out, QString* err)
{
    int status = 0;
    for (const QString& folder : folders) {
        const AttemptStore store(folder);
        if (store.openProblem()) {
            *err += QStringLiteral("velumar-check: папка %1: %2\n")
                        .arg(Folder(folder), store.openProblem().message);
            status = 1;
            continue;
        }
        const QList<UnfinishedEntry> entries = store.List();
        if (entries.isEmpty()) {
            *out += QStringLiteral("В папке %1 незаконченных тестов нет.\n").arg(Folder(folder));
            continue;
        }
        *out += QStringLiteral("Незаконченные тесты в папке %1:\n").arg(Folder(folder));
        for (const UnfinishedEntry& e : entries)
            *out += Line(folder, e);
        *out += QStringLiteral("Всего: %1.\n").arg(entries.size());
    }
    return status;
}

int Discard(const QString& surname, const QString& test, const QString& folder, QString* out,
            QString* err)
{
    AttemptStore store(folder);
    // Remove is tried only on a store that opened; otherwise the opening problem itself is carried
    // on to the messages below.
    velumar::SavedTestProblem p =
        store.openProblem() ? store.openProblem() : store.Remove(surname, test);
    if (p.kind == velumar::SavedTestProblem::Kind::Missing) {
        // In the guarded mode a test is the account's, under the surname it
        // was begun with: the teacher names it by that surname.
        bool found = false;
        // The surnames are compared by their SurnameKey, the test name exactly. Several accounts
        // can match the same pair, and then each of their files is removed, until one removal
        // fails.
        for (const UnfinishedEntry& e : store.List()) {
            const SavedTest& s = e.state.value;
            if (!e.state.ok() || s.account.isEmpty() || s.testName != test ||
                velumar::SurnameKey(s.surname) != velumar::SurnameKey(surname))
                continue;
            found = true;
            // p is overwritten by each removal, so leaving the loop at the first failure keeps
            // that failure for the message and the status.
            p = store.RemoveFile(e.fileName);
            if (p)
                break;
        }
        if (!found)
            p.kind = velumar::SavedTestProblem::Kind::Missing;
    }
    if (!p) {
        *out +=
            QStringLiteral(
                "Незаконченный тест %1 ученика %2 удалён: в следующий раз тест начнётся заново.\n")
                .arg(Quoted(test), Quoted(surname));
        return 0;
    }
    if (p.kind == velumar::SavedTestProblem::Kind::Missing) {
        *err +=
            QStringLiteral("velumar-check: в папке %1 нет незаконченного теста %2 ученика %3.\n")
                .arg(Folder(folder), Quoted(test), Quoted(surname));
    } else {
        *err += QStringLiteral("velumar-check: незаконченный тест не удалён: %1.\n").arg(p.message);
    }
    return 1;
}

// Removes only entries whose state is not ok(), by file name, and goes on after a failure. With
// three damaged files of which one can't be removed, it reports 2 removed and returns 1; with none
// damaged it reports 0 and returns 0.
int DiscardDamaged(const QString& folder, QString* out, QString* err)
{
    AttemptStore store(folder);
    if (store.openProblem()) {
        *err += QStringLiteral("velumar-check: папка %1: %2\n")
                    .arg(Folder(folder), store.openProblem().message);
        return 1;
    }
    int removed = 0, status = 0;
    for (const UnfinishedEntry& e : store.List()) {
        if (e.state.ok())
            continue;
        if (const velumar::SavedTestProblem p = store.RemoveFile(e.fileName)) {
            *err += QStringLiteral("velumar-check: файл %1 не удалён: %2.\n")
                        .arg(Quoted(e.fileName), p.message);
            status = 1;
        } else {
            ++removed;
        }
    }
    *out += QStringLiteral("Удалено повреждённых файлов: %1.\n").arg(removed);
    return status;
}

}  // namespace

// Begins with an empty line because the program's help prints it straight after the checker's own
// usage.
QString UnfinishedUsage()
{
    return QStringLiteral(
        "\n"
        "Незаконченные тесты (ученик начал тест, а программа закрылась или компьютер выключился):\n"
        "  velumar-check --unfinished ПАПКА...        кто, какой тест, на каком вопросе, сколько "
        "времени\n"
        "  velumar-check --discard ФАМИЛИЯ ТЕСТ ПАПКА удалить тест ученика: он начнётся заново\n"
        "  velumar-check --discard-damaged ПАПКА      удалить файлы, которые нельзя прочесть\n"
        "Незаконченный тест продолжается, когда ученик снова выберет его под той же фамилией;\n"
        "в защищённом режиме — под той же учётной записью, какую бы фамилию он ни ввёл\n"
        "(--discard называет такой тест фамилией, с которой он начат).\n");
}

// Only the first argument selects a command, so the same option later in the line is not noticed
// here. An empty result tells main to pass the untouched arguments to check::Run.
std::optional<int> RunUnfinished(const QStringList& args, QString* out, QString* err)
{
    if (args.isEmpty())
        return std::nullopt;
    const QString& command = args.first();
    const QStringList rest = args.mid(1);
    const auto usageError = [&](const QString& why) {
        *err += QStringLiteral("velumar-check: %1\n").arg(why) + UnfinishedUsage();
        return 2;
    };
    if (command == QStringLiteral("--unfinished")) {
        if (rest.isEmpty())
            return usageError(QStringLiteral("не указана папка класса"));
        return List(rest, out, err);
    }
    if (command == QStringLiteral("--discard")) {
        if (rest.size() != 3)
            return usageError(QStringLiteral("--discard ждёт фамилию, тест и папку"));
        return Discard(rest[0], rest[1], rest[2], out, err);
    }
    if (command == QStringLiteral("--discard-damaged")) {
        if (rest.size() != 1)
            return usageError(QStringLiteral("--discard-damaged ждёт одну папку"));
        return DiscardDamaged(rest[0], out, err);
    }
    return std::nullopt;
}

}  // namespace check
