// The teacher's checker: what the pupil's program would make of a test file.
#pragma once

#include "loader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace check {

inline constexpr int kFewestQuestions = 30;  // the teacher's memo asks for 30 to 100

struct Finding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Warning;
    int line = 0;       // 1-based line of the file, 0 when none applies
    int question = 0;   // question number, 0 when none applies
    QString text;       // Russian, ready to print
    int otherLine = 0;  // the second line of a pair that is at fault together, 0 when none
};

struct FileReport {
    QString path;
    QString name;  // as the pupil's list shows it
    bool loads = false;
    int questions = 0;
    std::optional<velumar::TextEncoding> encoding;
    QList<Finding> findings;

    int warnings() const;
    // "в порядке", "2 предупреждения" or "не загрузится".
    QString Verdict() const;
};

// What looks like the teacher's mistake in question k (1-based) of a test
// that loads: empty texts, equal answers, no usable right answer. The editor
// asks the same while the teacher types.
void LookAtQuestion(const velumar::Question& q, int k, QList<Finding>* out);

// Its texts that the test window cannot show whole even at the smallest size;
// nothing without a QGuiApplication to measure with.
void LookAtFit(const velumar::Question& q, int k, QList<Finding>* out);

// The warning for a test of too few questions, if it has too few.
std::optional<Finding> CountFinding(int questions);

// Loads one file as the pupil's program would and looks for likely mistakes;
// with a QGuiApplication, for texts too long to show whole in the test window.
FileReport CheckFile(const QString& path);

// Why the folder cannot be listed; empty when it can.
QString UnreadableFolder(const QString& folder);

// What the pupil's list shows of a folder: regular files without an extension.
QStringList TestFilesIn(const QString& folder);

// Files of a folder the pupil's list leaves out, apart from the results log.
QStringList SkippedFilesIn(const QString& folder);

// Why each name without an extension that is not a regular file (a FIFO, a
// device, a dangling link) is left out of the pupil's list, one line each.
QStringList NotFilesIn(const QString& folder);

QString FormatReport(const FileReport& report);

QString Usage();

// The whole command: arguments without the program name. Returns the exit
// status: 0 when every file would load, 1 otherwise, 2 on a usage error.
int Run(const QStringList& args, QString* out, QString* err);

}  // namespace check
