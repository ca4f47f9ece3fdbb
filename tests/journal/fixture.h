// A small school share on disk: class folders with a test, a journal and a legacy log.
#pragma once

#include "records.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace velumar::journal::fixtures {

// The four-question test "Дроби" of the six pupils of the statistics test.
inline QByteArray FractionsTest()
{
    QByteArray out;
    const char* questions[] = {"Сколько будет 1/2 + 1/2?", "Что больше: 2/3 или 3/4?",
                               "Чему равна 1/4 от 8?", "Как записать 0,5 дробью?"};
    const int keys[] = {2, 1, 3, 4};
    for (int q = 0; q < 4; ++q) {
        out += QByteArray(questions[q]) + "\r\n";
        for (int a = 1; a <= 4; ++a)
            out += "Ответ " + QByteArray::number(a) + "\r\n";
        out += QByteArray::number(keys[q]) + "\r\n";
    }
    return out;
}

inline void WriteFile(const QString& path, const QByteArray& bytes, bool append = false)
{
    QFile f(path);
    if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly) ||
        f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Only for the tests: the pupil's program has its own locked appender.
inline void AppendRecord(const QString& folder, const Record& r)
{
    const QString path = QDir(folder).filePath(kJournalFileName);
    const bool fresh = !QFile::exists(path);
    WriteFile(path, (fresh ? JournalHeader() : QByteArray()) + RecordLine(r), true);
}

inline QDateTime At(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::OffsetFromUTC, 3 * 3600);
}

}  // namespace velumar::journal::fixtures
