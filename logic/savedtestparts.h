// What the saved tests' text form, checks and folder store share, and
// nothing outside them uses.
#pragma once

#include "savedtest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

namespace velumar::saved {

using Kind = SavedTestProblem::Kind;

inline constexpr qsizetype kHexHashLength = 64;
inline const QString kStateSuffix = QStringLiteral(".state");
inline const QString kFinishedSuffix = QStringLiteral(".done");
inline const QString kCountSuffix = QStringLiteral(".count");

SavedTestProblem Problem(Kind kind, const QString& message, int error = 0);
SavedTestOrProblem Failed(SavedTestProblem problem);
SavedTestProblem Impossible(const QString& what);
// What a failed system call means, in words a teacher understands.
SavedTestProblem FromErrno(int error, Kind fallback, const QString& doing);

inline constexpr char kStateMagic[] = "velumar-unfinished-test";
inline constexpr char kFinishedMagic[] = "velumar-finished-test";
// Bytes below it are escaped in text values.
inline constexpr unsigned char kFirstPlain = 0x20;
inline constexpr char kTimeFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

QByteArray Hex(QByteArrayView bytes);     // lowercase hex SHA-256
QByteArray TimeText(const QDateTime& t);  // UTC, kTimeFormat
// Only the escapes the writer puts in, and valid UTF-8 behind them.
bool Unescape(QByteArrayView in, QString* out);
bool IsLowerHex(QByteArrayView s);
// Plain decimal as written: no sign, no leading zero, at most `maxDigits`.
bool ParseDigits(QByteArrayView s, qsizetype maxDigits, int64_t* out);
// The same with at most six digits.
bool ParseNumber(QByteArrayView s, int* out);

// What no real test can be in, whatever test it is.
SavedTestProblem CheckShape(const SavedTest& s);
// The hex SHA-256 a state's and its attempt counter's file names start with.
QByteArray OwnerHash(const QString& owner, const QString& testName);
QString OwnerKey(const QString& owner);

bool IsStateFileName(const QString& name);
bool IsFinishedFileName(const QString& name);
// Hands `visit` the name of each entry of `folder` but "." and "..", for as
// long as it returns true.
void ForEachEntry(int folder, const std::function<bool(const char*)>& visit);

}  // namespace velumar::saved
