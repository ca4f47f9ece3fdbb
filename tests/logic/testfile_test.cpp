// A pupil controls the class folder: whatever is planted under a test's name
// is refused quickly, with a message naming it, and never hangs the program
// or fills its memory.
#include "testfile.h"
#include "fakes.h"
#include "loader.h"
#include "testnames.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <memory>

using namespace velumar;
using fakes::Cp1251;
using fakes::MakeTest;
using fakes::Rights;

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// symlink does not look at the target, so links to a missing file and to themselves can be made as
// well.
void Link(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(Native(target).constData(), Native(link).constData()), 0);
}

void MakeFifo(const QString& path)
{
    // Opening a FIFO for reading blocks until somebody opens it for writing; this is how a
    // careless load would hang.
    ASSERT_EQ(::mkfifo(Native(path).constData(), 0600), 0);
}

// A listening Unix socket lives only as long as its descriptor.
int MakeSocket(const QString& path)
{
    // The caller owns the returned descriptor and closes it at the end of the test; -1 means the
    // socket could not be made.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = Native(path);
    // The last byte is left free for the closing zero, which `addr{}` has already put there.
    std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd;
}

void Sparse(const QString& path, off_t size)
{
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size without writing data, so on a file system with sparse files 8 GB
    // take up next to no disk. Reading them would still yield 8 GB of zeros.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

long PeakRssKb()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // The highest memory use so far, in kilobytes on Linux. It does not go down again, so callers
    // compare two readings.
    return u.ru_maxrss;
}

// Loads by name from the working folder on a second thread. Should the load
// block on a FIFO, a writer comes along to release it and the test fails
// instead of hanging.
LoadError LoadWithin(const QString& name, const QString& fifoToRelease, double* seconds)
{
    // Shared with the loading thread, which keeps its own reference while it fills the test.
    auto s = std::make_shared<velumar::Test>();
    QElapsedTimer timer;
    timer.start();
    // The async policy forces a second thread. With the default one the load might be put off
    // until get(), and wait_for would then report it as not ready.
    std::future<LoadError> load = std::async(
        std::launch::async, [s, name] { return LoadTestByName(QString(), name, s.get()); });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the load of " << name.toStdString() << " blocked";
        if (!fifoToRelease.isEmpty()) {
            // Without O_NONBLOCK this open would itself wait for a reader. With it, the open fails
            // at once if nobody is reading, hence the check of `w`. When it succeeds the blocked
            // reader is let go, and closing gives it the end of the file.
            const int w = ::open(Native(fifoToRelease).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        }
    }
    // Waits for the load to finish, so the time taken on the next line covers the whole of it.
    const LoadError e = load.get();
    *seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    EXPECT_TRUE(s->questions.empty()) << "a refused file leaves the test empty";
    return e;
}

TEST(HostileFiles, EachIsRefusedQuicklyNamingTheFile)
{
    fakes::WorkingFolder folder;
    const QDir d(folder.path());
    const QByteArray good = MakeTest(Rights(30));
    MakeFifo(d.filePath("Канал"));
    Link(d.filePath("Канал"), d.filePath("Ссылка на канал"));
    Link(d.filePath("нет такого"), d.filePath("Висячая"));
    Link(d.filePath("Петля"), d.filePath("Петля"));
    ASSERT_TRUE(d.mkdir("Папка"));
    Link(QStringLiteral("/dev/zero"), d.filePath("Ноль"));
    const int socket = MakeSocket(d.filePath("Сокет"));
    ASSERT_GE(socket, 0);
    // 8 << 30 bytes is 8 GB and 200 << 20 is 200 MB, the sizes the messages must name as 8.0 ГБ
    // and 200.0 МБ.
    Sparse(d.filePath("Огромный"), off_t(8) << 30);                   // 8 GB of nothing
    Sparse(d.filePath("Без переносов"), off_t(200) << 20);            // 200 MB, one line
    folder.Write("Пустые строки", good + QByteArray(5 << 20, '\n'));  // past the size bound
    folder.Write("Много пустых", good + QByteArray(3 << 20, '\n'));   // within it
    folder.Write("Длинная строка", good.left(good.indexOf('\n') + 1) + QByteArray(100000, 'x') +
                                       "\r\n" + good.mid(good.indexOf('\n') + 1));
    Link(d.filePath("Огромный"), d.filePath("Ссылка на огромный"));

    using K = LoadError::Kind;
    // `says` is a part of the message the user must see, `line` the line reported; 0 stands for a
    // refusal that is not tied to a line.
    const struct Case {
        const char* name;
        K kind;
        const char* says;
        int line;
    } cases[] = {
        {"Канал", K::CannotOpen, "канал (FIFO)", 0},
        {"Ссылка на канал", K::CannotOpen, "канал (FIFO)", 0},
        {"Висячая", K::CannotOpen, "ссылка на файл, которого нет", 0},
        {"Петля", K::CannotOpen, "по кругу", 0},
        {"Папка", K::CannotOpen, "папка", 0},
        {"Ноль", K::CannotOpen, "устройство", 0},
        {"Сокет", K::CannotOpen, "сокет", 0},
        {"Огромный", K::FileTooLarge, "слишком большой (8.0 ГБ)", 0},
        {"Ссылка на огромный", K::FileTooLarge, "слишком большой (8.0 ГБ)", 0},
        {"Без переносов", K::FileTooLarge, "слишком большой (200.0 МБ)", 0},
        {"Пустые строки", K::FileTooLarge, "слишком большой", 0},
        {"Много пустых", K::FileTooLarge,
         "больше 1000 пустых строк (читать перестали на строке 1601)", 1601},
        {"Длинная строка", K::LineTooLong, "строка 2 длиннее 8192 байт", 2},
    };
    // Taken after the files are made, so that building the test data does not count towards the
    // memory used by loading.
    const long rssBefore = PeakRssKb();
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        double seconds = 0;
        // The FIFO is given for every row; it is opened only if a load really blocks.
        const LoadError e = LoadWithin(name, d.filePath("Канал"), &seconds);
        EXPECT_EQ(e.kind, c.kind) << e.message.toStdString();
        EXPECT_EQ(e.line, c.line);
        // A link is reported under the name that was chosen, not under that of its target.
        EXPECT_TRUE(e.message.contains(u'«' + name + u'»')) << e.message.toStdString();
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.says))) << e.message.toStdString();
        EXPECT_LT(seconds, 0.5) << "refusing must not take long";
    }
    // The whole table together, an 8 GB file among it, reads a few megabytes at most.
    EXPECT_LT(PeakRssKb() - rssBefore, 64 * 1024);
    ::close(socket);
}

TEST(HostileFiles, TheListOffersRegularFilesAndLinksToThemOnly)
{
    fakes::WorkingFolder folder;
    const QDir d(folder.path());
    folder.Write("Физика", MakeTest(Rights(30)));
    Link(d.filePath("Физика"), d.filePath("Ссылка"));
    MakeFifo(d.filePath("Канал"));
    Link(d.filePath("Канал"), d.filePath("Ссылка на канал"));
    Link(d.filePath("нет такого"), d.filePath("Висячая"));
    Link(QStringLiteral("/dev/zero"), d.filePath("Ноль"));
    ASSERT_TRUE(d.mkdir("Папка"));
    const int socket = MakeSocket(d.filePath("Сокет"));
    // A regular file like the tests, yet it must not be offered.
    folder.Write("Itog.mp3", "");
    // The names come sorted: С stands before Ф.
    EXPECT_EQ(TestNamesIn(folder.path()), (QStringList{"Ссылка", "Физика"}));

    // A teacher's link to a test kept elsewhere is followed like the file itself.
    velumar::Test s;
    ASSERT_FALSE(LoadTestByName(QString(), QStringLiteral("Ссылка"), &s));
    EXPECT_EQ(s.questions.size(), 30u);
    ::close(socket);
}

TEST(HostileFiles, ANameFromTheListIsNeverAPath)
{
    fakes::WorkingFolder folder;
    const QDir d(folder.path());
    ASSERT_TRUE(d.mkdir("Папка"));
    // The file behind the path really exists, as does the one behind "./Физика". The refusal must
    // therefore come from the name itself and not from a file that is missing.
    folder.Write("Папка/Физика", MakeTest(Rights(30)));
    folder.Write("Физика", MakeTest(Rights(30)));
    for (const char* name : {"Папка/Физика", "./Физика", "../Физика", "/etc/passwd", ".", ".."}) {
        SCOPED_TRACE(name);
        velumar::Test s;
        const LoadError e = LoadTestByName(QString(), QString::fromUtf8(name), &s);
        EXPECT_EQ(e.kind, LoadError::Kind::CannotOpen);
        EXPECT_TRUE(e.message.contains(QStringLiteral("не имя файла из папки")))
            << e.message.toStdString();
        EXPECT_TRUE(s.questions.empty());
    }
}

// Serves `head` once and then `chunk` without end, so that only the loader's
// own bounds stop it.
class Endless final : public QIODevice {
public:
    Endless(QByteArray head, QByteArray chunk) : head_(std::move(head)), chunk_(std::move(chunk))
    {
        // Opened here, so a new device can be handed to ReadTest at once.
        open(QIODevice::ReadOnly);
    }
    // Sequential: it can be read forward but not sought in, so the loader has to judge by what it
    // reads.
    bool isSequential() const override { return true; }
    qint64 served = 0;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        for (qint64 i = 0; i < max; ++i, ++served) {
            // `served` counts across calls, so the data goes on where the last read stopped. With
            // a head of 3 bytes and a chunk of 2, bytes 3, 4 and 5 are chunk bytes 0, 1 and 0. The
            // chunk must not be empty, as its size is the divisor.
            data[i] = served < head_.size() ? head_[served]
                                            : chunk_[(served - head_.size()) % chunk_.size()];
        }
        return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // Claims at least 1 MB waiting at any time, so the device does not look drained.
    qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

private:
    QByteArray head_, chunk_;
};

TEST(HostileFiles, ReadingStopsAtTheBoundsWhateverTheDeviceServes)
{
    using K = LoadError::Kind;
    const struct Case {
        const char* name;
        QByteArray head;
        QByteArray chunk;
        K kind;
        int line;
    } cases[] = {
        {"no line break ever", {}, "x", K::LineTooLong, 1},
        {"empty lines after a full test", MakeTest(Rights(100)), "\r\n", K::FileTooLarge, 1601},
        {"lines of a test without end", {}, MakeTest(Rights(1)), K::TooManyQuestions, 601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_unique<velumar::Test>();
        Endless device(c.head, c.chunk);
        const LoadError e = ReadTest(device, QStringLiteral("Поток"), s.get());
        EXPECT_EQ(e.kind, c.kind) << e.message.toStdString();
        EXPECT_EQ(e.line, c.line);
        EXPECT_TRUE(e.message.contains(QStringLiteral("«Поток»")));
        // Stopping late would also give the right error. This checks that less than 1 MB was read
        // past the head.
        EXPECT_LT(device.served, c.head.size() + (1 << 20));
        EXPECT_TRUE(s->questions.empty());
    }
}

TEST(HostileFiles, LineLengthBoundIsExact)
{
    const QByteArray answers = Cp1251(QStringLiteral("А\r\nБ\r\nВ\r\nГ\r\n"));
    // One byte below the bound, exactly on it and one above; the first two load, the third is
    // refused.
    for (const qsizetype length :
         {kMaxTestLineBytes - 1, kMaxTestLineBytes, kMaxTestLineBytes + 1}) {
        SCOPED_TRACE(length);
        // Line ends are not part of the length: the longest allowed line loads with "\r\n", with
        // "\n" and with no end at all.
        const QByteArray q(length, 'q'), right(length, '1');
        const struct {
            QByteArray bytes;
            int line;
        } placements[] = {
            {q + "\r\n" + answers + "1\r\n", 1},
            {"Q\r\n" + answers + right, 6},  // the last line, with no line end
            {"Q\n" + answers + right + "\n", 6},
        };
        for (const auto& p : placements) {
            // Any device, and the one a file read whole is served from.
            QBuffer buffer;
            buffer.setData(p.bytes);
            buffer.open(QIODevice::ReadOnly);
            TestBytesDevice whole(p.bytes);
            // Both devices must treat the same bytes alike, so the bound cannot depend on how the
            // file was read.
            for (QIODevice* device :
                 {static_cast<QIODevice*>(&buffer), static_cast<QIODevice*>(&whole)}) {
                velumar::Test s;
                const LoadError e = ReadTest(*device, QStringLiteral("Тест"), &s);
                if (length <= kMaxTestLineBytes) {
                    EXPECT_FALSE(e) << e.message.toStdString();
                    ASSERT_EQ(s.questions.size(), 1u);
                    // In each placement one of the two lines is the long one and the other a
                    // single character, which makes length + 1. A line cut short would not add up.
                    EXPECT_EQ(s.questions[0].text.size() + s.questions[0].rightAnswerLine.size(),
                              length + 1);
                } else {
                    EXPECT_EQ(e.kind, LoadError::Kind::LineTooLong);
                    EXPECT_EQ(e.line, p.line);
                }
            }
        }
    }
}

}  // namespace
