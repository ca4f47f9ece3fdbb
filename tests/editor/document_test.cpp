// The editor's document: a test file read and written back as it was, edits
// that keep to the format, and a save the pupil's loader reads as the editor
// holds it.
#include "document.h"
#include "loader.h"
#include "savefile.h"
#include "testfile.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using editor::Draft;
using editor::EncodeFault;
using editor::TestDocument;
using velumar::Question;
using velumar::TextEncoding;

namespace {

// Builds the six lines that make one question: the text, four answers derived from it, and the
// number of the right answer. Block("x", "\n") gives "x", "a x", "b x", "c x", "d x" and "1", each
// ended by LF. The bytes of text go in unconverted, so the caller picks the encoding; the added
// prefixes are ASCII and read the same in Windows-1251 and UTF-8.
QByteArray Block(const char* text, const char* eol = "\r\n", const char* right = "1")
{
    QByteArray b;
    b += QByteArray(text) + eol;
    for (const char* a : {"a ", "b ", "c ", "d "})
        b += QByteArray(a) + text + eol;
    b += QByteArray(right) + eol;
    return b;
}

// A character outside Windows-1251 fails the running test here, so a bad fixture is not mistaken
// for a fault in the document.
QByteArray Cp1251(const QString& s)
{
    QByteArray out;
    EXPECT_TRUE(velumar::EncodeWindows1251(s, &out));
    return out;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. After a failed load the test goes on with whatever doc holds.
TestDocument Open(const QByteArray& bytes)
{
    TestDocument doc;
    const velumar::LoadError e = TestDocument::FromBytes(bytes, QStringLiteral("тест"), &doc);
    EXPECT_FALSE(e) << e.message.toStdString();
    return doc;
}

// Reads through velumar::ReadTest and not through TestDocument, so saved bytes are judged by a
// reader other than the class that wrote them.
velumar::Test Load(const QByteArray& bytes)
{
    velumar::Test t;
    velumar::TestBytesDevice device(bytes);
    const velumar::LoadError e = velumar::ReadTest(device, QStringLiteral("тест"), &t);
    EXPECT_FALSE(e) << e.message.toStdString();
    return t;
}

// The count is asserted first because the loop indexes t.questions by the document's count. A
// failed ASSERT leaves this helper and not the calling test.
void ExpectSameQuestions(const TestDocument& doc, const velumar::Test& t)
{
    ASSERT_EQ(static_cast<size_t>(doc.count()), t.questions.size());
    for (int k = 0; k < doc.count(); ++k)
        EXPECT_TRUE(editor::SameQuestion(doc.question(k), t.questions[static_cast<size_t>(k)]))
            << "question " << k + 1;
}

// entryList returns bare names, so each is joined to its folder again. A folder that does not
// exist gives an empty list and no error, which is why the caller checks how many files it got.
QStringList FilesIn(const QString& folder)
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        paths.append(QDir(folder).filePath(name));
    return paths;
}

}  // namespace

// Every test the pupil's program reads — the samples, and every file of the
// fuzzers' corpora it accepts — is written back byte for byte.
TEST(Document, OpenAndSaveGivesTheSameBytes)
{
    // The samples must stay at the front of this list: the loop below tells a sample from a corpus
    // file by how many files have loaded so far.
    QStringList files = FilesIn(QStringLiteral(VELUMAR_SAMPLES_DIR));
    // A dot in the file's name, not in the folders above it (a clone in a mktemp -d folder).
    files.removeIf([](const QString& p) { return QFileInfo(p).fileName().contains(u'.'); });
    // Without this an empty or wrong samples folder would let the test pass with nothing compared.
    ASSERT_GE(files.size(), 2);
    // Taken before the corpora are appended, while the list still holds the samples alone.
    const int samples = static_cast<int>(files.size());
    for (const char* corpus : {"corpus", "corpus-testfile", "corpus-check"})
        files += FilesIn(QStringLiteral(VELUMAR_FUZZ_CORPORA "/") + QLatin1String(corpus));
    // Counts the files that loaded. As long as the samples load, it equals the index of the
    // current file.
    int read = 0;
    for (const QString& path : files) {
        const velumar::TestFileBytes file = velumar::ReadTestFileBytes(path);
        ASSERT_FALSE(file.error);
        TestDocument doc;
        // A LoadError is true when the file was refused. With three samples, a refusal of the
        // second finds read at 1, below 3, and stops the test. Once the samples are through, read
        // is at least 3, so a refused corpus file is merely skipped.
        if (TestDocument::FromBytes(file.bytes, QStringLiteral("тест"), &doc)) {
            ASSERT_GE(read, samples) << "a sample does not load: " << path.toStdString();
            continue;
        }
        ++read;
        const editor::Encoded e = doc.Encode();
        EXPECT_FALSE(e.fault) << path.toStdString() << ": " << e.fault.message.toStdString();
        EXPECT_EQ(e.bytes, file.bytes) << path.toStdString();
    }
    // Asks for at least 21 loaded corpus files, so missing or wholly refused corpora are noticed.
    EXPECT_GT(read, samples + 20);
}

// The shapes a file can have besides the usual one, each kept when nothing is edited.
TEST(Document, KeepsEveryShapeOfFile)
{
    // Ё is the byte 0xA8 in Windows-1251, which cannot begin a UTF-8 sequence, so a block starting
    // with it is not valid UTF-8.
    const QByteArray cyr = Cp1251(QStringLiteral("Ёлка"));
    // Each row pairs a file with what the document must report about it. In the mixed row twelve
    // of the eighteen lines end in LF, and so does the first, hence LF is expected. In the last
    // row lineEnd() is plain CR LF although the lines carry one more CR.
    const struct {
        const char* what;
        QByteArray bytes;
        TextEncoding encoding;
        bool bom;
        QByteArray lineEnd;
    } cases[] = {
        {"Windows-1251, CR LF", Block(cyr.constData()) + Block("x"), TextEncoding::Windows1251,
         false, "\r\n"},
        {"UTF-8 with its mark, LF", "\xEF\xBB\xBF" + Block("Ёлка", "\n"), TextEncoding::Utf8, true,
         "\n"},
        {"no line end at the very end", Block("Ёлка", "\n").chopped(1), TextEncoding::Utf8, false,
         "\n"},
        {"empty lines after the last question", Block("Ёлка") + "\r\n\n\r\n", TextEncoding::Utf8,
         false, "\r\n"},
        {"mixed line ends, a right answer written loosely",
         Block("a", "\n", " 2.0 ") + Block("b", "\r\n", "3") + Block("c", "\n", "4"),
         TextEncoding::Utf8, false, "\n"},
        {"a stray CR before every CR LF", Block("Ёлка", "\r\r\n"), TextEncoding::Utf8, false,
         "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDocument doc = Open(c.bytes);
        EXPECT_EQ(doc.encoding(), c.encoding);
        EXPECT_EQ(doc.bom(), c.bom);
        EXPECT_EQ(doc.lineEnd(), c.lineEnd);
        // For the mixed row these bytes cannot be rebuilt from encoding(), bom() and lineEnd()
        // alone: each unedited line has to come back with its own ending, and " 2.0 " with its
        // spaces and decimal part.
        EXPECT_EQ(doc.Encode().bytes, c.bytes);
    }
}

TEST(Document, AnEditWritesOnlyItsLineInTheFilesEncodingAndLineEnds)
{
    const QByteArray first = Block(Cp1251(QStringLiteral("Первый")).constData());
    const QByteArray second = Block(Cp1251(QStringLiteral("Второй")).constData());
    TestDocument doc = Open(first + second);
    ASSERT_EQ(doc.encoding(), TextEncoding::Windows1251);
    // Questions count from 0 here. Piece 0 is the question's text and pieces 1 to 4 are its
    // answers, so (1, 2) is the second answer of the second question. SetRight takes the answer's
    // number, 1 to 4.
    doc.SetPiece(1, 2, QStringLiteral("Новый «ответ» №2"));
    doc.SetRight(1, 4);
    QByteArray expected = second;
    // Splitting at LF leaves the CR on the end of each piece. Adding '\n' therefore restores an
    // untouched line exactly, while the two edited lines need their CR LF written out.
    const QList<QByteArray> lines = second.split('\n');
    expected = lines[0] + '\n' + lines[1] + '\n' + Cp1251(QStringLiteral("Новый «ответ» №2")) +
               "\r\n" + lines[3] + '\n' + lines[4] + '\n' + "4\r\n";
    const editor::Encoded e = doc.Encode();
    EXPECT_FALSE(e.fault);
    // The first question is compared too, so an edit to its neighbour must leave its bytes alone.
    EXPECT_EQ(e.bytes, first + expected);
}

TEST(Document, MovingTheLastQuestionOfAFileWithoutAFinalLineEnd)
{
    // The final LF is cut off, so the last line of the second question is a bare "1".
    const QByteArray bytes = Block("a", "\n") + Block("b", "\n").chopped(1);
    TestDocument doc = Open(bytes);
    doc.Move(1, 0);
    const editor::Encoded e = doc.Encode();
    EXPECT_FALSE(e.fault) << e.fault.message.toStdString();
    // Copied forward as it stood, that "1" would run into the next question's text and make the
    // line "1a". The missing LF has to be supplied when the question moves to the front.
    EXPECT_EQ(e.bytes, Block("b", "\n") + Block("a", "\n"));
    ExpectSameQuestions(doc, Load(e.bytes));
}

TEST(Document, AChangedEncodingRewritesEveryLine)
{
    TestDocument doc = Open(Block(Cp1251(QStringLiteral("Ёж")).constData()));
    doc.SetEncoding(TextEncoding::Utf8);
    const editor::Encoded e = doc.Encode();
    // Equality with a plain UTF-8 block also shows that changing the encoding adds no byte-order
    // mark.
    EXPECT_EQ(e.bytes, Block("Ёж"));
    // Filled by ReadTest with the encoding it detected, to show that the loader recognises the new
    // encoding from the bytes alone.
    TextEncoding used{};
    velumar::TestBytesDevice device(e.bytes);
    velumar::Test t;
    ASSERT_FALSE(velumar::ReadTest(device, QStringLiteral("т"), &t, &used));
    EXPECT_EQ(used, TextEncoding::Utf8);
    EXPECT_EQ(t.questions[0].text, QStringLiteral("Ёж"));
}

// What cannot be written as it is, and what the teacher hears about it.
TEST(Document, SaysWhyAQuestionCannotBeWritten)
{
    // Makes two equal, sound questions and then puts the text under test into the third answer of
    // the second. A fault that named the first question or another piece would show up in the
    // checks below.
    const auto withText = [](const QString& text, TextEncoding enc) {
        TestDocument doc;
        doc.SetEncoding(enc);
        Question q;
        q.text = QStringLiteral("Вопрос");
        q.answers = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                     QStringLiteral("4")};
        editor::SetRightAnswer(&q, 2);
        doc.Insert(0, Draft{q, nullptr});
        doc.Insert(1, Draft{q, nullptr});
        doc.SetPiece(1, 3, text);
        return doc;
    };
    // The first four rows share the kind LineBreak, but the wording differs: LF and CR are called
    // a line break, U+2029 and NUL a control character. In the Windows-1251 rows the message must
    // quote the offending character itself, and the emoji, which is two QChars, must be quoted
    // whole.
    const struct {
        const char* what;
        QString text;
        TextEncoding encoding;
        EncodeFault::Kind kind;
        const char* says;
    } cases[] = {
        {"line break", QStringLiteral("два\nряда"), TextEncoding::Utf8,
         EncodeFault::Kind::LineBreak, "перенос строки"},
        {"carriage return", QStringLiteral("два\rряда"), TextEncoding::Windows1251,
         EncodeFault::Kind::LineBreak, "перенос строки"},
        {"paragraph separator", QStringLiteral("два\u2029ряда"), TextEncoding::Utf8,
         EncodeFault::Kind::LineBreak, "управляющий"},
        {"NUL", QString(QChar(0)), TextEncoding::Utf8, EncodeFault::Kind::LineBreak, "управляющий"},
        {"Greek in Windows-1251", QStringLiteral("угол α"), TextEncoding::Windows1251,
         EncodeFault::Kind::NotInCodePage, "«α»"},
        {"an emoji in Windows-1251", QStringLiteral("😀"), TextEncoding::Windows1251,
         EncodeFault::Kind::NotInCodePage, "«😀»"},
        {"byte-order mark at the very start of UTF-8", QStringLiteral("x"), TextEncoding::Utf8,
         EncodeFault::Kind::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const editor::Encoded e = withText(c.text, c.encoding).Encode();
        EXPECT_EQ(e.fault.kind, c.kind) << e.fault.message.toStdString();
        if (c.kind == EncodeFault::Kind::None)
            continue;
        // Faults number questions from 1 for the reader, so index 1 given to SetPiece comes back
        // as 2. The piece number is the same on both sides.
        EXPECT_EQ(e.fault.question, 2);
        EXPECT_EQ(e.fault.piece, 3);
        EXPECT_TRUE(e.fault.message.contains(QString::fromUtf8(c.says)))
            << e.fault.message.toStdString();
    }
    // A tab is read back as it was.
    EXPECT_FALSE(withText(QStringLiteral("a\tb"), TextEncoding::Utf8).Encode().fault);
}

TEST(Document, ATestThePupilsProgramRefusesIsSaidSoButStillEncoded)
{
    TestDocument empty;
    editor::Encoded e = empty.Encode();
    EXPECT_EQ(e.fault.kind, EncodeFault::Kind::Refused);
    EXPECT_TRUE(e.fault.message.contains(QStringLiteral("нет ни одного вопроса")));

    TestDocument many;
    // One question more than the 100 that the message names. These questions have no answers and
    // no right answer, yet the fault reported is the one about their number.
    for (int k = 0; k < 101; ++k) {
        Question q;
        q.text = QStringLiteral("В%1").arg(k);
        many.Insert(k, Draft{q, nullptr});
    }
    e = many.Encode();
    EXPECT_EQ(e.fault.kind, EncodeFault::Kind::Refused);
    EXPECT_TRUE(e.fault.message.contains(QStringLiteral("больше 100 вопросов")));
    EXPECT_FALSE(e.bytes.isEmpty());

    // An all-empty question at the end is dropped by the loader: not silently.
    TestDocument trailing = Open(Block("a"));
    // The added question would be six empty lines at the end of the file. Encode has to notice
    // that two questions are held and one would be read back, and to name the second.
    trailing.Insert(1, Draft{Question{}, nullptr});
    e = trailing.Encode();
    EXPECT_EQ(e.fault.kind, EncodeFault::Kind::Misread);
    EXPECT_EQ(e.fault.question, 2);

    // The first text starting with the mark of UTF-8 would lose it.
    TestDocument bom;
    // In UTF-8 the character U+FEFF is the bytes EF BB BF, the same as the mark, so at the start
    // of a file a reader cannot tell the two apart.
    bom.SetEncoding(TextEncoding::Utf8);
    Question q;
    q.text = QStringLiteral("\uFEFFВопрос");
    bom.Insert(0, Draft{q, nullptr});
    EXPECT_EQ(bom.Encode().fault.kind, EncodeFault::Kind::Misread);
}

// Random edits, then a save: the pupil's loader reads exactly what the editor holds.
TEST(Document, RandomEditsSaveAsTheEditorHoldsThem)
{
    // All these characters exist in Windows-1251, and none is a line break, so no choice can cause
    // an encoding fault. " 2 " looks like a right-answer line and the empty string leaves a blank
    // one, so the loader must go by position.
    const QStringList pieces = {QStringLiteral("Столица"),
                                QStringLiteral("Paris"),
                                QStringLiteral("ёжик"),
                                QStringLiteral("«кавычки» \"и\" 'такие'"),
                                QStringLiteral("~ = # { } :"),
                                QStringLiteral(" 2 "),
                                QString(),
                                QStringLiteral("Ё№—–…")};
    // A fixed seed repeats the same edits on each run, so the round number in a failure message is
    // enough to find it again.
    QRandomGenerator random(20);
    const QByteArray sample = [] {
        QFile f(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    for (int round = 0; round < 200; ++round) {
        // Even rounds start from an empty document and odd ones from the sample file. Rounds 3, 7,
        // 11 and so on are odd too, so the switch to UTF-8 below falls on questions that came from
        // a file.
        TestDocument doc = round % 2 ? Open(sample) : TestDocument();
        if (round % 4 == 3)
            doc.SetEncoding(TextEncoding::Utf8);
        for (int step = 0; step < 40; ++step) {
            // Read afresh at each step, since the previous step may have added or removed a
            // question.
            const int n = doc.count();
            const int at = n > 0 ? static_cast<int>(random.bounded(n)) : 0;
            switch (random.bounded(5)) {
                case 0: {
                    Question q;
                    // The step number keeps a new question's text from being empty, even when the
                    // empty piece is drawn.
                    q.text = pieces[random.bounded(pieces.size())] + QString::number(step);
                    // bounded(5) gives 0 to 4, where 0 means that no answer is marked right.
                    editor::SetRightAnswer(&q, static_cast<int>(random.bounded(5)));
                    // The bound is n + 1 because index n is allowed and appends.
                    doc.Insert(n > 0 ? static_cast<int>(random.bounded(n + 1)) : 0,
                               Draft{q, nullptr});
                    break;
                }
                case 1:
                    // The last remaining question is kept, so a document that has once held a
                    // question does not become empty again.
                    if (n > 1)
                        doc.Remove(at);
                    break;
                case 2:
                    if (n > 0)
                        doc.Move(at, static_cast<int>(random.bounded(n)));
                    break;
                case 3:
                    // Piece 0 is among the choices, and two empty pieces may be joined, so this
                    // can blank a question's text.
                    if (n > 0)
                        doc.SetPiece(at, static_cast<int>(random.bounded(5)),
                                     pieces[random.bounded(pieces.size())] +
                                         pieces[random.bounded(pieces.size())]);
                    break;
                default:
                    if (n > 0)
                        doc.SetRight(at, static_cast<int>(random.bounded(5)));
                    break;
            }
        }
        // The question must not end all empty (the loader drops such a tail).
        if (doc.count() == 0 || editor::PieceText(doc.question(doc.count() - 1), 0).isEmpty())
            doc.SetPiece(doc.count() > 0 ? doc.count() - 1 : 0, 0, QStringLiteral("конец"));
        // The last question has some text by now. Questions that are empty in the middle are left
        // in on purpose: they must survive the save.
        const editor::Encoded e = doc.Encode();
        ASSERT_FALSE(e.fault) << "round " << round << ": " << e.fault.message.toStdString();
        ExpectSameQuestions(doc, Load(e.bytes));
    }
}

TEST(SaveFile, WritesWholeAndKeepsTheFilesPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Тест"));
    // WriteWhole returns an error text, and an empty one means success.
    EXPECT_TRUE(editor::WriteWhole(path, "old").isEmpty());
    // 0640 differs from the 0644 that a usual umask gives a new file, so a save that replaced the
    // file without copying its mode would be caught.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_TRUE(editor::WriteWhole(path, "new").isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder that hands its group down, as a guarded class folder does.
    const QString guarded = dir.filePath(QStringLiteral("класс"));
    ASSERT_TRUE(QDir().mkdir(guarded));
    // The leading 2 is the set-group-ID bit, which makes new files take the folder's group. It is
    // set with chmod because mkdir's own mode is subject to the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(guarded).constData(), 02770), 0);
    const QString fresh = QDir(guarded).filePath(QStringLiteral("Новый"));
    EXPECT_TRUE(editor::WriteWhole(fresh, "x").isEmpty());
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // 0660 is the folder's 0770 without the execute bits. Under a usual umask of 022 a new file
    // would not be writable by the group.
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // Two failures that must be reported: a path inside a folder that does not exist, and a path
    // that is itself a folder.
    EXPECT_FALSE(editor::WriteWhole(dir.filePath(QStringLiteral("нет/такой")), "x").isEmpty());
    EXPECT_FALSE(editor::WriteWhole(guarded, "x").isEmpty());
}

// A file refused for its shape opens to be mended; other refusals stand.
TEST(Document, AFileCutShortOrTooLongOpensToBeMended)
{
    // Keeps the second block up to its third answer: "b", "a b" and "b b" stay, and the other
    // three of its six lines are gone.
    const QByteArray cut = Block("a") + Block("b").left(Block("b").indexOf("c b"));
    TestDocument doc;
    // Unlike a plain refusal, this returns the error and fills the document as well, so both are
    // checked.
    velumar::LoadError e = TestDocument::FromDamagedBytes(cut, QStringLiteral("т"), &doc);
    EXPECT_EQ(e.kind, velumar::LoadError::Kind::IncompleteBlock);
    ASSERT_EQ(doc.count(), 2);
    EXPECT_EQ(doc.question(1).answers[0], QStringLiteral("a b"));
    // answers[2] is the first line that was cut off. It is piece 3 in SetPiece below, since piece
    // 0 is the text.
    EXPECT_TRUE(doc.question(1).answers[2].isEmpty());
    EXPECT_EQ(doc.lineEnd(), "\r\n");
    doc.SetPiece(1, 3, QStringLiteral("c b"));
    doc.SetPiece(1, 4, QStringLiteral("d b"));
    doc.SetRight(1, 2);
    const editor::Encoded mended = doc.Encode();
    EXPECT_FALSE(mended.fault) << mended.fault.message.toStdString();
    EXPECT_EQ(Load(mended.bytes).questions.size(), 2u);

    QByteArray many;
    for (int k = 0; k < 101; ++k)
        many += Block(QByteArray::number(k).constData());
    e = TestDocument::FromDamagedBytes(many, QStringLiteral("т"), &doc);
    EXPECT_EQ(e.kind, velumar::LoadError::Kind::TooManyQuestions);
    // The same doc is loaded again. A count of 101 and not 103 shows that the earlier contents
    // were replaced.
    EXPECT_EQ(doc.count(), 101);
    // Opening such a file does not lift the limit: Encode still refuses until questions are
    // removed.
    EXPECT_EQ(doc.Encode().fault.kind, EncodeFault::Kind::Refused);

    // A sound file reads as it is; one that is not text at all is not mended.
    e = TestDocument::FromDamagedBytes(Block("a"), QStringLiteral("т"), &doc);
    EXPECT_FALSE(e);
    EXPECT_EQ(doc.Encode().bytes, Block("a"));
    TestDocument untouched;
    // The length is given because the bytes contain zeros. Read as a C string, the array would
    // stop after two of its six bytes.
    e = TestDocument::FromDamagedBytes(QByteArray("\xFF\xFE\0a\0b", 6), QStringLiteral("т"),
                                       &untouched);
    EXPECT_TRUE(e);
    // A refusal that is not about the file's shape leaves the document as it was passed in.
    EXPECT_EQ(untouched.count(), 0);
}
