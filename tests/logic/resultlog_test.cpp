/*
 * Checks how a result becomes a line of text, how that line is added to the log, and how failures
 * are reported. ResultLine builds the text, AppendResult encodes it in Windows-1251, adds CR LF
 * and appends it, and AppendLineTo does the same for ready bytes in a named file with an optional
 * header. Each outcome carries a kind, an error number and a Russian message. WorkingFolder makes
 * a scratch folder the current one, which is where the log goes when no folder is given.
 */
#include "resultlog.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace velumar;
using fakes::Cp1251;

namespace {

// The surname goes in untouched. Its own trailing blank and the separator give the two spaces
// before "Оценка" in the second case.
TEST(ResultLog, LineLayout)
{
    EXPECT_EQ(ResultLine(QStringLiteral("Петров"), QStringLiteral("4"), 12, 5),
              QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд"));
    EXPECT_EQ(ResultLine(QStringLiteral("  Анна Мария "), QStringLiteral("4"), 0, 0),
              QStringLiteral("  Анна Мария  Оценка 4 Время 0 минут 0 секунд"));
}

// The first call finds no file and creates it, the second must add after it. Reading back raw
// bytes checks the encoding and both line ends.
TEST(ResultLog, AppendsInOrderCreatingTheFile)
{
    fakes::WorkingFolder folder;
    EXPECT_TRUE(AppendResult(QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд")).ok());
    EXPECT_TRUE(AppendResult(QStringLiteral("Ёлкина Оценка 5 Время 30 минут 0 секунд")).ok());
    EXPECT_EQ(folder.Read(kLogFileName),
              Cp1251(QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд\r\n"
                                    "Ёлкина Оценка 5 Время 30 минут 0 секунд\r\n")));
}

// Earlier bytes are kept as they are, and a missing line end is supplied before the new line so
// the two do not run together. A final LF is enough, but a lone CR is not: "A\r" gets a full CR LF
// after it.
TEST(ResultLog, EarlierLinesKeptAndAnUnendedLastLineClosed)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"ended by CR LF", "A\r\n", "A\r\nX\r\n"},
        {"ended by LF", "A\n", "A\nX\r\n"},
        {"teacher's note without line end", "A\r\nnote", "A\r\nnote\r\nX\r\n"},
        {"ends in a lone CR", "A\r", "A\r\r\nX\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::WorkingFolder folder;
        folder.Write(kLogFileName, c.before);
        EXPECT_TRUE(AppendResult(QStringLiteral("X")).ok());
        EXPECT_EQ(folder.Read(kLogFileName), c.after);
    }
}

TEST(ResultLog, ExplicitFolderAndRefusedText)
{
    fakes::WorkingFolder here;
    // The folder created last is the current one, so a log written to `here` proves that the
    // explicit path was used.
    fakes::WorkingFolder there;  // now current
    EXPECT_TRUE(AppendResult(QStringLiteral("Б"), here.path()).ok());
    // Б is the single byte C1 in Windows-1251; UTF-8 would take two.
    EXPECT_EQ(here.Read(kLogFileName), QByteArray("\xC1\r\n"));
    for (const QString& bad : {QStringLiteral("Line\nbreak"), QStringLiteral("Emoji 😀")}) {
        const AppendOutcome o = AppendResult(bad);
        EXPECT_EQ(o.kind, AppendOutcome::Kind::BadText);
        EXPECT_FALSE(o.message.isEmpty());
    }
    // Neither refused text may leave a trace: not even an empty log is created in the current
    // folder.
    EXPECT_FALSE(QFile::exists(there.path() + u'/' + kLogFileName));
}

// A folder with the log's name gets its own kind and wording, since the cure is to rename or
// remove it, not to change rights.
TEST(ResultLog, NameTakenByAFolder)
{
    fakes::WorkingFolder folder;
    QDir(folder.path()).mkdir(kLogFileName);
    const AppendOutcome o = AppendResult(QStringLiteral("X"));
    EXPECT_EQ(o.kind, AppendOutcome::Kind::NotAFile);
    EXPECT_TRUE(o.message.contains(QStringLiteral("папкой"))) << o.message.toStdString();
}

}  // namespace

namespace {

// The header is written only when the file has no bytes yet. Both arguments bring their own CR LF,
// unlike the text given to AppendResult. In the last row the unended line is closed first and the
// header is not repeated.
TEST(ResultLog, HeaderOnlyForANewOrEmptyFileInTheSameWrite)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"no file", QByteArray(), "H\r\nL\r\n"},
        {"empty file", "", "H\r\nL\r\n"},
        {"earlier lines", "H\r\nA\r\n", "H\r\nA\r\nL\r\n"},
        {"a last line without its end", "H\r\nA", "H\r\nA\r\nL\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::WorkingFolder folder;
        const QString name = QStringLiteral("журнал.txt");
        // A null array stands for no file at all, while "" is empty but not null and so creates a
        // file of zero length. Testing isEmpty here would merge the two rows.
        if (!c.before.isNull())
            folder.Write(name, c.before);
        const AppendOutcome o = AppendLineTo(QString(), name, "L\r\n", "H\r\n", 0);
        EXPECT_TRUE(o.ok()) << o.message.toStdString();
        EXPECT_EQ(folder.Read(name), c.after);
    }
    fakes::WorkingFolder folder;
    // The name must be a plain file name: an empty one, or one with a path in it, is refused, so a
    // line cannot land outside the folder.
    for (const QString& bad : {QString(), QStringLiteral("../elsewhere"), QStringLiteral("a/b")})
        EXPECT_FALSE(AppendLineTo(QString(), bad, "L\r\n", {}, 0).ok()) << bad.toStdString();
}

TEST(ResultLog, DeletedWorkingFolderIsNamedAsSuch)
{
    fakes::WorkingFolder folder;
    const QString inner = folder.path() + QStringLiteral("/урок");
    ASSERT_TRUE(QDir().mkdir(inner));
    ASSERT_TRUE(QDir::setCurrent(inner));
    // Removes the folder while it is still the current one. The empty path then meets a current
    // folder that is gone, the explicit path a name that no longer exists, and both must be told
    // the same way.
    ASSERT_TRUE(QDir().rmdir(inner));
    for (const QString& where : {QString(), inner}) {
        const AppendOutcome o = AppendResult(QStringLiteral("X"), where);
        EXPECT_EQ(o.kind, AppendOutcome::Kind::FolderGone) << o.message.toStdString();
        EXPECT_TRUE(o.message.contains(QStringLiteral("удалили"))) << o.message.toStdString();
    }
    // Leaves the process in a folder that exists, for whatever uses relative paths next.
    QDir::setCurrent(folder.path());
}

// Every failure the append can meet is told in words, never by a bare number.
TEST(ResultLog, EveryErrorIsToldInWords)
{
    using Kind = AppendOutcome::Kind;
    // Several errors share a kind but keep their own words: a full disk, a quota and a size limit
    // are all NoSpace, yet each needs a different remedy. EXDEV stands for an error without
    // wording of its own and must fall back to its name and number.
    const struct {
        int error;
        Kind kind;
        const char* words;
    } cases[] = {
        {ENOENT, Kind::FolderGone, "удалили или переименовали"},
        {ENOTDIR, Kind::FolderGone, "не в папку"},
        {ELOOP, Kind::Symlink, "подменён ссылкой"},
        {EACCES, Kind::ReadOnly, "нет прав на запись"},
        {EPERM, Kind::ReadOnly, "нет прав на запись"},
        {EROFS, Kind::ReadOnly, "только для чтения"},
        {ENOSPC, Kind::NoSpace, "не осталось места"},
        {EDQUOT, Kind::NoSpace, "квота"},
        {EFBIG, Kind::NoSpace, "предельного размера"},
        {EIO, Kind::DiskFault, "сбой диска"},
        {ESTALE, Kind::DiskFault, "сетевая папка"},
        {ETIMEDOUT, Kind::DiskFault, "не отвечает"},
        {EHOSTUNREACH, Kind::DiskFault, "не отвечает"},
        {EISDIR, Kind::NotAFile, "папкой"},
        {ENXIO, Kind::NotAFile, "каналом"},
        {ENODEV, Kind::NotAFile, "устройством"},
        {EWOULDBLOCK, Kind::Locked, "заперт другой программой"},
        {ENOLCK, Kind::CannotOpen, "нельзя запереть"},
        {ETXTBSY, Kind::CannotOpen, "занят"},
        {ENAMETOOLONG, Kind::CannotOpen, "слишком длинный"},
        {EMFILE, Kind::CannotOpen, "закройте лишние программы"},
        {ENFILE, Kind::CannotOpen, "закройте лишние программы"},
        {ENOMEM, Kind::WriteFailed, "памяти"},
        {EEXIST, Kind::CannotOpen, "создаёт и удаляет"},
        {EXDEV, Kind::WriteFailed,
         "непредвиденная ошибка системы при записи журнала «Itog.mp3» (EXDEV, код 18)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const AppendOutcome o = OutcomeOfError(c.error);
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.error, c.error);
        EXPECT_TRUE(o.message.startsWith(QStringLiteral("Результат не записан: ")));
        EXPECT_TRUE(o.message.contains(QStringLiteral("«Itog.mp3»"))) << o.message.toStdString();
        EXPECT_TRUE(o.message.contains(QString::fromUtf8(c.words))) << o.message.toStdString();
        // Only the fallback may show a code; the word "код" in any other row would mean that its
        // error had slipped through to it.
        if (c.error != EXDEV) {
            EXPECT_FALSE(o.message.contains(QStringLiteral("код"))) << o.message.toStdString();
        }
    }
    // The second argument replaces the default log name in the message, as needed when another
    // file is written.
    EXPECT_TRUE(OutcomeOfError(EIO, QStringLiteral("Журнал.txt"))
                    .message.contains(QStringLiteral("«Журнал.txt»")));
}

}  // namespace
