// velumar-editor --convert: files written, questions left out and listed,
// and the exit status a script can rely on.
#include "convert.h"
#include "loader.h"
#include "nodisplay.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, just like an empty file, so the tests that compare
// two files also check the exit status of the conversions that wrote them.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE may stand here only because the function returns void, and it leaves this helper
// alone: the calling test is marked failed but runs on. The file is closed when `f` goes out of
// scope, so the bytes are on disk before a conversion reads them.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString Gift30(int bad)
{
    QString text;
    for (int k = 1; k <= 30; ++k) {
        text += k == bad ? QStringLiteral("Плохой %1 {=а ~б ~в}\n\n").arg(k)
                         : QStringLiteral("Вопрос %1? {~а =б%1 ~в ~г}\n\n").arg(k);
    }
    return text;
}

// The editor started as from a console with no display at all.
void StartWithoutADisplay(QProcess& p, const QStringList& args)
{
    // The rest of the environment is kept, for the program may need its paths to start.
    // QT_QPA_PLATFORM goes too, since a value such as offscreen would let Qt open windows without
    // a display, and without XDG_RUNTIME_DIR Qt has a reason to print its own warning, which the
    // tests look out for.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELUMAR_EDITOR_BIN), args);
}

struct Outcome {
    int status;
    QString out, err;
};

// Runs the conversion inside the test process with an empty PDF writer, so a case that writes a
// PDF must call RunConvert itself with a writer of its own, or start the program.
Outcome Convert(const QStringList& args)
{
    Outcome r{};
    r.status = editor::RunConvert(args, &r.out, &r.err, {});
    return r;
}

}  // namespace

// The sample goes out to each of the three formats and from there into a new test file. On the way
// back bank.txt has to be recognised as Aiken by its content, as the ending alone does not say so.
// The same file is written in every round, so a conversion has to replace what is there.
TEST(Convert, ATestGoesOutAndComesBackByteForByte)
{
    QTemporaryDir dir;
    const QString sample = QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya");
    for (const char* via : {"bank.txt", "bank.gift", "bank.csv"}) {
        SCOPED_TRACE(via);
        const QString middle = dir.filePath(QString::fromUtf8(via));
        const QString back = dir.filePath(QStringLiteral("Обратно"));
        const Outcome out = Convert({sample, middle});
        EXPECT_EQ(out.status, 0) << out.err.toStdString();
        // The message gives the count with the Russian plural that goes with it; the sample holds
        // 36 questions.
        EXPECT_TRUE(out.out.contains(QStringLiteral("36 вопросов")));
        const Outcome in = Convert({middle, back});
        EXPECT_EQ(in.status, 0) << in.err.toStdString();
        // A new test is Windows-1251 with CR LF, as the sample is.
        EXPECT_EQ(ReadAll(back), ReadAll(sample));
    }
}

TEST(Convert, ListsTheQuestionsLeftOutAndExitsWithOne)
{
    QTemporaryDir dir;
    const QString gift = dir.filePath(QStringLiteral("bank.gift"));
    Write(gift, Gift30(7).toUtf8());
    const QString test = dir.filePath(QStringLiteral("Bank"));
    const Outcome r = Convert({gift, test});
    // Status 1 does not mean that nothing was written: the 29 good questions are in the file, as
    // the checks below show.
    EXPECT_EQ(r.status, 1);
    // The whole of stderr is compared, so a second message, or one for a good question, fails the
    // test too.
    EXPECT_EQ(r.err, gift + QStringLiteral(":13: вопрос пропущен: вариантов ответа 3, а в тесте их "
                                           "ровно четыре.\n"));
    velumar::Test t;
    ASSERT_FALSE(velumar::LoadTestFile(test, &t));
    ASSERT_EQ(t.questions.size(), 29u);
    // With question 7 left out, question 8 moves up to index 6. rightAnswer counts from 1, so the
    // second option gives 2.
    EXPECT_EQ(t.questions[6].text, QStringLiteral("Вопрос 8?"));
    EXPECT_EQ(t.questions[6].rightAnswer, 2);
}

// The Greek letter α has no code in Windows-1251, so the usual encoding cannot be used. The
// conversion still succeeds, but it has to tell the teacher which encoding it chose.
TEST(Convert, TextWindows1251CannotHoldGoesToUtf8)
{
    QTemporaryDir dir;
    const QString aiken = dir.filePath(QStringLiteral("греки.txt"));
    Write(aiken, QStringLiteral("Угол α?\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: C\n").toUtf8());
    const QString test = dir.filePath(QStringLiteral("Greki"));
    const Outcome r = Convert({aiken, test});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("в UTF-8")));
    // The exact bytes show the layout of a test file: the question, four answers and the number of
    // the right one, each ended by CR LF, with no byte order mark in front. ANSWER: C becomes 3.
    EXPECT_EQ(ReadAll(test), QByteArray("Угол α?\r\n1\r\n2\r\n3\r\n4\r\n3\r\n"));
    // Only the status is checked, so this shows that the switch is accepted before the two names.
    EXPECT_EQ(Convert({QStringLiteral("--utf8"), aiken, test}).status, 0);
}

TEST(Convert, NothingIsWrittenWhenThePupilsProgramWouldRefuseIt)
{
    QTemporaryDir dir;
    const QString aiken = dir.filePath(QStringLiteral("пусто.txt"));
    // The only question has two options and is left out, which leaves a test with no questions at
    // all.
    Write(aiken, "Question\nA. 1\nB. 2\nANSWER: A\n");
    const QString test = dir.filePath(QStringLiteral("Pusto"));
    const Outcome r = Convert({aiken, test});
    EXPECT_EQ(r.status, 1);
    // Said of the file that was to be written, by its name.
    EXPECT_TRUE(r.err.contains(QStringLiteral("«Pusto» нет ни одного вопроса")))
        << r.err.toStdString();
    // The refusal must come before the output file is created, so that no empty test is left in
    // the folder.
    EXPECT_FALSE(QFile::exists(test));
}

TEST(Convert, WrongUseExitsWithTwoAndMissingFilesWithOne)
{
    QTemporaryDir dir;
    const QString sample = QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika");
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    Write(notes, "просто заметки");
    // Status 2 stands for a call that makes no sense: too few or too many names, an unknown
    // switch, an ending that cannot be written, a source in no known format. Status 1 is for a
    // sensible call that fails on the files, such as a missing source or a target in a folder that
    // does not exist. `says` is a piece of the message, in UTF-8.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{}, 2, "два имени"},
        {{sample}, 2, "два имени"},
        {{sample, dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))},
         2,
         "два имени"},
        {{QStringLiteral("--bogus"), sample, dir.filePath(QStringLiteral("a"))}, 2, "--bogus"},
        {{sample, dir.filePath(QStringLiteral("x.doc"))}, 2, "x.doc"},
        {{notes, dir.filePath(QStringLiteral("a"))}, 2, "не понять"},
        {{dir.filePath(QStringLiteral("нет")), dir.filePath(QStringLiteral("a"))},
         1,
         "нет в папке"},
        {{sample, dir.filePath(QStringLiteral("нет/a.txt"))}, 1, "Не удалось сохранить"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome r = Convert(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
}

TEST(ConvertBinary, ExitStatusAndStreams)
{
    QTemporaryDir dir;
    const QString gift = dir.filePath(QStringLiteral("bank.gift"));
    // The broken question is the last one here, so 29 good ones come before the refusal that makes
    // the status 1.
    Write(gift, Gift30(30).toUtf8());
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{QStringLiteral("--convert"), QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika"),
          dir.filePath(QStringLiteral("m.gift"))},
         0},
        {{QStringLiteral("--convert"), gift, dir.filePath(QStringLiteral("Bank"))}, 1},
        {{QStringLiteral("--convert"), gift}, 2},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("--convert"), QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika"),
          dir.filePath(QStringLiteral("m.pdf"))},
         0},
    };
    for (const auto& c : cases) {
        QProcess p;
        StartWithoutADisplay(p, c.args);  // none of this needs one
        // False on a program that did not start or is still running after 30 s; its exit code
        // would mean nothing, so the test stops here.
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        // Nothing but what the teacher should read.
        EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.toStdString();
    }
    // Both files are written by cases in the loop above, so they can be looked at only after it.
    // The PDF comes from the program's own writer, which therefore has to work without a display.
    EXPECT_FALSE(ReadAll(dir.filePath(QStringLiteral("m.gift"))).isEmpty());
    EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("m.pdf"))).startsWith("%PDF-"));
}

// A bank of 30 questions written twice, in Aiken and in GIFT with their
// variants (titles, comments, a category, answers on lines of their own with
// feedback, escapes, a question over two lines): both become the same test,
// which the pupil's program takes, and its exports come back the same.
TEST(Convert, ThirtyQuestionBanksInAikenAndGiftBecomeTheSameTest)
{
    QTemporaryDir dir;
    std::vector<velumar::Test> tests;
    for (const char* bank : {"bank30.txt", "bank30.gift"}) {
        SCOPED_TRACE(bank);
        // The dot is replaced because the ending decides the output format: bank30.txt would be
        // written as Aiken, while bank30_txt has no ending and becomes a test file. Each bank also
        // gets a file of its own this way.
        const QString test = dir.filePath(QString::fromLatin1(bank).replace(u'.', u'_'));
        const Outcome r =
            Convert({QStringLiteral(VELUMAR_FIXTURES_DIR "/") + QLatin1String(bank), test});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        velumar::Test t;
        const velumar::LoadError e = velumar::LoadTestFile(test, &t);
        ASSERT_FALSE(e) << e.message.toStdString();
        ASSERT_EQ(t.questions.size(), 30u);
        tests.push_back(t);

        for (const char* via : {"back.txt", "back.gift"}) {
            const QString out = dir.filePath(QString::fromLatin1(via));
            const QString again = dir.filePath(QStringLiteral("Snova"));
            // ASSERT rather than EXPECT, because both files are reused by the next round: after a
            // failed conversion the comparison would look at the previous round's result.
            ASSERT_EQ(Convert({test, out}).status, 0);
            ASSERT_EQ(Convert({out, again}).status, 0);
            EXPECT_EQ(ReadAll(again), ReadAll(test)) << via;
        }
    }
    // Both tests are known to hold 30 questions here, since a failed ASSERT in the loop would have
    // ended the test; the indexes rely on it.
    for (size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(tests[0].questions[k].text, tests[1].questions[k].text) << k;
        EXPECT_EQ(tests[0].questions[k].answers, tests[1].questions[k].answers) << k;
        EXPECT_EQ(tests[0].questions[k].rightAnswer, tests[1].questions[k].rightAnswer) << k;
    }
    // The loop above would also pass if both banks were misread in the same way, so a few texts
    // are compared with literals. Indexes count from 0: questions[9] is question 10 of the bank.
    EXPECT_EQ(tests[0].questions[9].text,
              QStringLiteral("В каком году началась Вторая мировая война?"));
    EXPECT_EQ(tests[1].questions[18].text,
              QStringLiteral("Что тяжелее: килограмм ваты или килограмм железа?"));
    EXPECT_EQ(tests[1].questions[1].answers[1], QStringLiteral("Меркурий"));
}

TEST(Convert, APrintableTestWithAndWithoutAnswers)
{
    QTemporaryDir dir;
    // Writes down what it was called with instead of drawing a PDF, so the test can read back the
    // title, the count and the flag. An empty string means success, any other text is the error.
    const editor::PdfWriter pdf = [](const std::vector<velumar::Question>& qs, const QString& title,
                                     bool answers, const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write");
        f.write(QStringLiteral("%1 %2 %3").arg(title).arg(qs.size()).arg(answers).toUtf8());
        return QString();
    };
    const QString sample = QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika");
    const QString plain = dir.filePath(QStringLiteral("m.pdf"));
    const QString keyed = dir.filePath(QStringLiteral("k.pdf"));
    QString out, err;
    EXPECT_EQ(editor::RunConvert({sample, plain}, &out, &err, pdf), 0);
    EXPECT_EQ(editor::RunConvert({QStringLiteral("--answers"), sample, keyed}, &out, &err, pdf), 0);
    // The title is the name of the sample file, 37 is its number of questions, and the last digit
    // is the flag: 0 unless --answers is given.
    EXPECT_EQ(ReadAll(plain), "Matematika 37 0");
    EXPECT_EQ(ReadAll(keyed), "Matematika 37 1");
}

// As the other programs of the package: help and version without a display,
// one Russian line without one for the window, a usage line for a wrong call.
TEST(EditorBinary, AnswersTheCommandLineWithoutADisplay)
{
    // With no display at all, status 2 for the wrong calls shows that the arguments are judged
    // before a window is tried. Only calls that really need the window, with no name or with one,
    // end with 1. A request for help wins even when a file name stands before it.
    const struct {
        QStringList args;
        int status;
        QString out;  // what stdout begins with
        QString err;  // what stderr holds, whole, or begins with when it ends in "…"
    } cases[] = {
        {{QStringLiteral("--version")},
         0,
         QStringLiteral("velumar-editor ") + velumar::kVersion + u'\n',
         {}},
        {{QStringLiteral("--help")},
         0,
         QStringLiteral("Использование: velumar-editor [ФАЙЛ_ТЕСТА]\n"),
         {}},
        {{QStringLiteral("Тест"), QStringLiteral("-h")}, 0, QStringLiteral("Использование:"), {}},
        {{}, 1, {}, velumar::NoDisplayLine(QStringLiteral("velumar-editor"))},
        {{QStringLiteral("Тест")}, 1, {}, velumar::NoDisplayLine(QStringLiteral("velumar-editor"))},
        {{QStringLiteral("--bogus")},
         2,
         {},
         QStringLiteral("velumar-editor: неизвестный ключ «--bogus»\nКак вызывать: velumar-editor "
                        "[ФАЙЛ_ТЕСТА] |…")},
        {{QStringLiteral("a"), QStringLiteral("b")},
         2,
         {},
         QStringLiteral("velumar-editor: окно открывает один файл теста, а названо 2\n…")},
        {{QStringLiteral("a"), QStringLiteral("--convert")},
         2,
         {},
         QStringLiteral("velumar-editor: --convert ставится первым…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        StartWithoutADisplay(p, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A crash would show here, and the exit code below has a meaning only after a normal exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        // Every string starts with an empty one, so the check above says nothing when no output is
        // expected; this one does.
        if (c.out.isEmpty()) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
        if (c.err.endsWith(u'…')) {
            // The closing "…" is a mark of this table and not part of the message, so it is cut
            // off before the comparison.
            EXPECT_TRUE(err.startsWith(c.err.chopped(1))) << err.toStdString();
        } else {
            EXPECT_EQ(err, c.err);
        }
    }
}
