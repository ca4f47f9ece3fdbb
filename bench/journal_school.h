// A school's years in one class folder, for the benchmarks and for comparing
// exports: Журнал.csv, Itog.mp3 and the tests, with what real folders hold
// besides well-formed records (retakes, time-outs, abandoned tests, two
// versions of a test, a clock set wrong, lines saved back from a spreadsheet,
// older formats, damage). The same seed always writes the same bytes.
#pragma once

#include "journalrecord.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringEncoder>

#include <array>
#include <cstdint>
#include <vector>

namespace velumar::journal::school {

// splitmix64: fixed here, so the bytes do not depend on a library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

struct Options {
    int records = 1000;
    std::uint64_t seed = 1;
    bool log = true;       // an Itog.mp3 beside the journal
    bool oddities = true;  // damaged, older, newer and re-saved lines among the records
};

inline constexpr int kTests = 8;

inline QString TestName(int t)
{
    static const char* const names[kTests] = {
        "Дроби",  "Природа",      "История; Древний мир", "Алгебра 7",
        "=Сумма", "Русский язык", "Физика — механика",    "\"Литература\" 8"};
    return QString::fromUtf8(names[t]);
}

inline int QuestionsOf(int t)
{
    static const int questions[kTests] = {30, 41, 30, 45, 36, 50, 40, 52};
    return questions[t];
}

// The test file; `version` 0 is the one later edited and no longer on disk.
inline QByteArray TestFile(int t, int version)
{
    QStringEncoder to("windows-1251");
    QString text;
    for (int q = 1; q <= QuestionsOf(t); ++q) {
        text += QStringLiteral("Вопрос %1 теста «%2»%3?\r\n")
                    .arg(q)
                    .arg(TestName(t),
                         version == 0 && q == 1 ? QStringLiteral(" (черновик)") : QString());
        for (int a = 1; a <= 4; ++a)
            text += QStringLiteral("Ответ %1 на вопрос %2\r\n").arg(a).arg(q);
        text += QString::number(q % 4 + 1) + QStringLiteral("\r\n");
    }
    return to.encode(text);
}

inline QString FileNameOf(int t)
{
    // A file name holds no ';' or quote in practice; the name inside the record may.
    return QStringLiteral("тест%1").arg(t);
}

inline QString Surname(int p)
{
    static const char* const odd[] = {"Петров; Иван",   "=Сумма",          "-Минусов",
                                      "'Апострофов",    "Ли Оценка Время", " Пробелов",
                                      "Кавычкин \"К\"", "Ёлкина-Щукина"};
    static const char* const stems[] = {"Иванов",  "Петров",  "Сидоров",  "Кузнецов", "Смирнов",
                                        "Попов",   "Соколов", "Лебедев",  "Козлов",   "Новиков",
                                        "Морозов", "Волков",  "Алексеев", "Фёдоров",  "Орлов"};
    if (p < int(std::size(odd)))
        return QString::fromUtf8(odd[p]);
    const QString stem = QString::fromUtf8(stems[p % std::size(stems)]);
    const QString name = p % 2 ? stem + u'а' : stem;
    return QStringLiteral("%1 %2").arg(name).arg(p / int(std::size(stems)));
}

// Writes the folder; false when a file cannot be written.
inline bool WriteClass(const QString& folder, const Options& o)
{
    QDir().mkpath(folder);
    Random rng(o.seed);
    std::array<QString, kTests * 2> prints;
    for (int t = 0; t < kTests; ++t) {
        for (int v = 0; v < 2; ++v)
            prints[t * 2 + v] = Fingerprint(TestFile(t, v));
        QFile f(QDir(folder).filePath(FileNameOf(t)));
        const QByteArray bytes = TestFile(t, 1);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    QFile journal(QDir(folder).filePath(kJournalFileName));
    QFile log(QDir(folder).filePath(QStringLiteral("Itog.mp3")));
    if (!journal.open(QIODevice::WriteOnly) || (o.log && !log.open(QIODevice::WriteOnly)))
        return false;
    QStringEncoder cp1251("windows-1251");
    QByteArray journalBytes = JournalHeader(), logBytes;
    auto logLine = [&](const QString& surname, int grade, int seconds) {
        logBytes += cp1251.encode(QStringLiteral("%1 Оценка %2 Время %3 минут %4 секунд\r\n")
                                      .arg(surname)
                                      .arg(grade)
                                      .arg(seconds / 60)
                                      .arg(seconds % 60));
    };
    bool ok = true;
    auto flush = [&](bool last) {
        if (journalBytes.size() > (1 << 20) || last) {
            ok = ok && journal.write(journalBytes) == journalBytes.size();
            journalBytes.clear();
        }
        if (o.log && (logBytes.size() > (1 << 20) || last)) {
            ok = ok && log.write(logBytes) == logBytes.size();
            logBytes.clear();
        }
    };
    // Results from before the journal existed.
    if (o.log) {
        for (int i = 0; i < 40; ++i)
            logLine(Surname(rng.Below(60)), 2 + rng.Below(4), 60 + rng.Below(1741));
        logBytes += "not a result\r\n";
    }
    const int pupils = 40 + o.records / 100;
    QHash<qint64, int> attempts;  // pupil * kTests + test -> tests taken
    QDateTime clock(QDate(2020, 9, 1), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600);
    for (int i = 0; i < o.records; ++i) {
        // A lesson every few minutes; now and then two finish in the same second.
        if (!rng.Chance(3))
            clock = clock.addSecs(60 + rng.Below(600));
        Record r;
        r.when = clock;
        if (rng.Chance(1))  // a computer whose clock is days behind
            r.when = r.when.addDays(-1 - rng.Below(3));
        if (rng.Chance(5))  // the same instant written in another zone
            r.when = r.when.toOffsetFromUtc(5 * 3600);
        const int t = rng.Below(kTests);
        const int version = (t < 2 && i < o.records / 2) ? 0 : 1;
        const int p = rng.Below(pupils);
        r.testName = TestName(t);
        r.fingerprint = prints[t * 2 + version];
        r.computer = QStringLiteral("kab%1-pc%2").arg(12 + p % 2).arg(p % 15);
        r.login = rng.Chance(10) ? QString() : QStringLiteral("uchenik%1").arg(p % 15);
        r.surname = Surname(p);
        r.questions = QuestionsOf(t);
        const int taken = ++attempts[qint64(p) * kTests + t];
        r.attempt = rng.Chance(20) ? 0 : taken;
        const int ending = rng.Below(100);
        r.ending = ending < 88   ? Ending::AllAnswered
                   : ending < 97 ? Ending::TimeOut
                                 : Ending::Abandoned;
        std::vector<int> order(static_cast<size_t>(r.questions));
        for (int k = 0; k < r.questions; ++k)
            order[k] = k + 1;
        for (int k = r.questions - 1; k > 0; --k)
            std::swap(order[k], order[rng.Below(k + 1)]);
        const int answered = r.ending == Ending::AllAnswered
                                 ? r.questions
                                 : rng.Below(r.questions);  // may be none at all
        const int ability = 20 + (p * 37 + t * 11) % 76;    // percent, steady per pupil
        for (int k = 0; k < answered; ++k) {
            const int q = order[k];
            const int key = q % 4 + 1;
            // Question 3 of every test has a wrong key: the strong choose answer 1.
            bool right = rng.Below(100) < ability;
            int chosen = right ? key : (key + rng.Below(3)) % 4 + 1;
            if (q == 3) {
                chosen = right ? 1 : key;
                right = !right;
            }
            r.answers.push_back({q, chosen, right});
            r.right += right;
        }
        r.asked =
            r.ending == Ending::AllAnswered ? r.questions : std::min(r.questions, answered + 1);
        r.percent = r.right * 100 / r.questions;
        r.grade = r.percent < 50 ? 2 : r.percent < 70 ? 3 : r.percent < 85 ? 4 : 5;
        if (r.ending == Ending::TimeOut && r.asked >= 30 && r.grade < 5 && rng.Chance(50))
            r.recountGrade = r.grade + 1;
        r.hintsUsed = rng.Chance(30) ? 1 + rng.Below(3) : 0;
        r.durationSeconds = r.ending == Ending::TimeOut ? 1800 : 120 + rng.Below(1680);
        QByteArray line = RecordLine(r);
        if (o.oddities && i % 997 == 500) {
            // Saved back from a spreadsheet: Windows-1251 and its own date.
            QString text = QString::fromUtf8(line);
            text.replace(r.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         r.when.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
            line = cp1251.encode(text);
        } else if (o.oddities && i % 997 == 700 && !line.contains('"')) {
            // The first format: no attempt field, version 1.
            QList<QByteArray> fields = line.split(';');
            fields.removeAt(17);
            fields[0] = "1";
            line = fields.join(';');
            if (r.ending == Ending::Abandoned)
                line.clear();  // the first format had none
        }
        journalBytes += line;
        if (o.oddities && i % 1999 == 1000) {
            journalBytes += "2;обрывок записи\r\n";
            journalBytes += "3;запись;из;более;новой;версии\r\n";
            journalBytes += "\r\n";
        }
        if (o.oddities && i == o.records / 3)
            journalBytes += JournalHeader().mid(3);  // two journals joined by hand
        if (o.log && r.ending != Ending::Abandoned && !line.isEmpty() && !rng.Chance(3))
            logLine(r.surname, r.grade, r.durationSeconds);
        if (o.log && rng.Chance(1))  // a result the journal lost
            logLine(Surname(rng.Below(pupils)), 2 + rng.Below(4), 60 + rng.Below(1741));
        flush(false);
    }
    flush(true);
    return ok && journal.flush() && (!o.log || log.flush());
}

}  // namespace velumar::journal::school
