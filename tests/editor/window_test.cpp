// The editor's window, offscreen: typing and its live checks, undo and redo,
// moving questions, saving and reopening, the questions asked before a save,
// the preview.
#include "editormenus.h"
#include "editorwindow.h"
#include "loader.h"
#include "previewwindow.h"
#include "printout.h"
#include "questionlistmodel.h"
#include "questions.h"
#include "testfile.h"
#include "testwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

using editor::EditorWindow;

namespace {

// Looks a widget up by object name anywhere below `w`. A missing name is reported with EXPECT, as
// gtest's ASSERT macros return nothing and so cannot be used in a function with a result. The null
// pointer then goes back to the caller, and callers that use it at once stop there.
template <typename T>
T* Child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The window on screen and with the keyboard, as the teacher has it.
bool ShownActive(EditorWindow& w)
{
    // Callers that send Ctrl or Alt combinations need this rather than a plain show(): Qt matches
    // a shortcut against the active window, so without activation the keys would do nothing. The
    // result is false when the wait times out.
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Keys for any letter, Cyrillic too, one at a time as a keyboard sends them.
void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // A digit also gets its key code, so '7' becomes Qt::Key_0 + 7, which is Qt::Key_7. Other
        // characters carry key 0 and are known by their text alone. Sent straight to the widget,
        // the events need no focus and skip shortcut matching; Ctrl combinations go through
        // QTest::keyClick instead.
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : 0,
                        Qt::NoModifier, QString(c));
        // sendEvent returns after the widget has handled the key, so a test may check the result
        // on its next line without running the event loop.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Answers the next message box with the button whose text starts with
// `button`, and remembers what it said.
struct Answer {
    QString said;
    bool asked = false;
};

// Call this before the action that opens the box: the box blocks its caller in an event loop of
// its own, and the zero timer fires inside that loop. One call serves one box. The result is
// shared with the timer's function, so it stays valid whichever of the two lets go first.
std::shared_ptr<Answer> AnswerNextBox(const QString& button)
{
    auto answer = std::make_shared<Answer>();
    QTimer::singleShot(0, [answer, button] {
        // With no message box open when the timer fires, `asked` stays false, which lets a test
        // tell a silent action from one that asked.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer->asked = true;
        answer->said = box->text();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().startsWith(button)) {
                b->click();
                return;
            }
        }
        // No button matched: the box is dismissed so that the test goes on and fails on its checks
        // instead of hanging.
        box->reject();
    });
    return answer;
}

// Types a question as a teacher does: the text, Enter, four answers, the right one.
void TypeQuestion(EditorWindow& w, const QString& text, const QStringList& answers, int right)
{
    // Text goes in at each field's cursor and nothing is cleared first, so the fields are expected
    // to be empty. `answers` needs four entries and counts from 0, while the widget names count
    // from 1: answers[0] goes to "answer1". `right` is also from 1, so 2 clicks "right2".
    Type(Child<QPlainTextEdit>(&w, "questionText"), text);
    for (int a = 0; a < 4; ++a)
        Type(Child<QLineEdit>(&w, QStringLiteral("answer%1").arg(a + 1).toLatin1()), answers[a]);
    Child<QRadioButton>(&w, QStringLiteral("right%1").arg(right).toLatin1())->click();
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives the same empty result as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(EditorWindow, ADuplicateAnswerIsWarnedAtTheKeystrokeThatMakesIt)
{
    // The braces matter: with round brackets, `EditorWindow w(QString())` would declare a function
    // instead of a window.
    EditorWindow w{QString()};
    w.show();
    auto* problems = Child<QLabel>(&w, "problems");
    Type(Child<QPlainTextEdit>(&w, "questionText"), QStringLiteral("Столица Франции?"));
    Type(Child<QLineEdit>(&w, "answer1"), QStringLiteral("Париж"));
    // One letter short of the first answer, so there is no duplicate to warn of yet.
    Type(Child<QLineEdit>(&w, "answer2"), QStringLiteral("Пари"));
    EXPECT_FALSE(problems->text().contains(QStringLiteral("одинаковые")));
    // No timer stands between the keystroke and the warning.
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_6, Qt::NoModifier);
    // Takes the 6 back out, leaving «Пари»; the «ж» that follows makes the second answer equal to
    // the first.
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_Backspace);
    Type(Child<QLineEdit>(&w, "answer2"), QStringLiteral("ж"));
    EXPECT_TRUE(problems->text().contains(QStringLiteral("ответы 1 и 2")))
        << problems->text().toStdString();
    // Both answers are marked, the list's row too.
    EXPECT_EQ(Child<QLineEdit>(&w, "answer1")->property("problem").toString(), u"warning");
    EXPECT_EQ(Child<QLineEdit>(&w, "answer2")->property("problem").toString(), u"warning");
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    EXPECT_TRUE(list->model()
                    ->index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("одинаковые")));
    // The edit is in answer 2, yet the mark must leave answer 1 as well: a duplicate concerns both
    // fields, so both have to be checked again after a change in either.
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_Backspace);
    EXPECT_FALSE(problems->text().contains(QStringLiteral("одинаковые")));
    EXPECT_EQ(Child<QLineEdit>(&w, "answer1")->property("problem").toString(), u"");
}

TEST(EditorWindow, ALineBreakAndACharacterOutsideWindows1251AreSaidAsTyped)
{
    EditorWindow w{QString()};
    w.show();
    // Puts the line break in as part of the text, with no Enter key, much as a paste would.
    Child<QPlainTextEdit>(&w, "questionText")->insertPlainText(QStringLiteral("Две\nстроки"));
    auto* problems = Child<QLabel>(&w, "problems");
    EXPECT_TRUE(problems->text().contains(QStringLiteral("перенос строки")));
    EXPECT_EQ(Child<QPlainTextEdit>(&w, "questionText")->property("problem").toString(), u"error");
    // The Greek letter has no place in Windows-1251, and the message has to name the very
    // character.
    Type(Child<QLineEdit>(&w, "answer3"), QStringLiteral("угол α"));
    EXPECT_TRUE(problems->text().contains(QStringLiteral("«α» не сохранится в кодировке")));
    // Measured as the test window shows it: a short answer fits, a very long one does not.
    auto* fourth = Child<QLineEdit>(&w, "answer4");
    Type(fourth, QStringLiteral("Короткий ответ"));
    EXPECT_FALSE(problems->text().contains(QStringLiteral("ответ 4")));
    // The phrase has 20 characters with its last space, so 30 copies make 600 and the typed «!»
    // makes the 601 in the message. setText does not emit textEdited and leaves the cursor at the
    // end, so the final character arrives as a true edit at the end of the text.
    fourth->setText(QStringLiteral("очень длинный ответ ").repeated(30));
    Type(fourth, QStringLiteral("!"));
    EXPECT_TRUE(
        problems->text().contains(QStringLiteral("ответ 4 (601 знак) не поместится в окне")))
        << problems->text().toStdString();
    EXPECT_EQ(fourth->property("problem").toString(), u"warning");
}

TEST(EditorWindow, UndoAndRedoEveryEdit)
{
    EditorWindow w{QString()};
    w.show();
    TypeQuestion(w, QStringLiteral("Первый"), {"а", "б", "в", "г"}, 2);
    Child<QPushButton>(&w, "addButton")->click();
    TypeQuestion(w, QStringLiteral("Второй"), {"д", "е", "ж", "з"}, 4);
    // From here the list holds three questions, two of them alike. One of the pair rises above the
    // first question and is deleted there, which leaves «Первый» and «Второй» in their old order.
    Child<QPushButton>(&w, "duplicateButton")->click();
    Child<QPushButton>(&w, "upButton")->click();
    Child<QPushButton>(&w, "upButton")->click();
    Child<QPushButton>(&w, "deleteButton")->click();
    // Puts each question in one string, its text and its right answer: "Первый/2". A blank
    // question gives "/". The answers' texts are left out, so a step that changes just an answer
    // leaves this list as it was.
    const auto texts = [&w] {
        QStringList t;
        for (int k = 0; k < w.document().count(); ++k)
            t.append(w.document().question(k).text + u'/' +
                     w.document().question(k).rightAnswerLine);
        return t;
    };
    const QStringList edited = texts();
    EXPECT_EQ(edited, QStringList({QStringLiteral("Первый/2"), QStringLiteral("Второй/4")}));
    QUndoStack* undo = w.undoStack();
    // One step per field filled gives 2 × (1 + 4 + 1) = 12, and the five button clicks make 17. A
    // step for each key would give 27, beyond the upper limit checked below.
    ASSERT_GT(undo->count(), 6);
    // Typing a text is one step, however many keys it took.
    EXPECT_LT(undo->count(), 20);
    std::vector<QStringList> states;
    // The state is noted before each undo, so states[0] is the finished test and the last entry is
    // the test after its first step.
    for (int i = undo->index(); i > 0; --i) {
        states.push_back(texts());
        undo->undo();
    }
    // All undone, the window is back to the one blank question it opened with, and counts as
    // unmodified.
    EXPECT_EQ(texts(), QStringList({QStringLiteral("/")}));
    EXPECT_TRUE(Child<QPlainTextEdit>(&w, "questionText")->toPlainText().isEmpty());
    EXPECT_FALSE(w.isWindowModified());
    // Walks the noted states backwards: the first redo must give the last entry, and the final
    // redo must give states[0].
    for (size_t i = states.size(); i > 0; --i) {
        undo->redo();
        EXPECT_EQ(texts(), states[i - 1]);
    }
    EXPECT_EQ(texts(), edited);
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_EQ(Child<QPlainTextEdit>(&w, "questionText")->toPlainText(),
              w.document().question(w.current()).text);
}

TEST(EditorWindow, DragAndDropMovesAQuestionAsOneUndoableStep)
{
    QTemporaryDir dir;
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
    const QString first = w.document().question(0).text;
    const QString third = w.document().question(2).text;
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    QAbstractItemModel* model = list->model();
    // Speaks to the model directly, as a view does on a drop, so no mouse is simulated and the
    // model must do the whole move itself. mimeData hands over a new object that the caller has to
    // delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
    // Dropped between rows 3 and 4: it stands third.
    model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
    // Row 3 is counted while the dragged question still stands at 0. With it taken out, the place
    // becomes index 2, and the question that was at 2 moves up to 1.
    EXPECT_EQ(w.document().question(2).text, first);
    EXPECT_EQ(w.document().question(1).text, third);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("3. ") + first);
    // The selection follows the moved question instead of staying on row 0.
    EXPECT_EQ(w.current(), 2);
    // A single undo must restore the order; a move made as a separate insertion and removal would
    // need two.
    w.undoStack()->undo();
    EXPECT_EQ(w.document().question(0).text, first);
    // Unedited again, it saves to the very bytes it was read from.
    const QString copy = dir.filePath(QStringLiteral("Kopiya"));
    ASSERT_TRUE(w.Save(copy));
    EXPECT_EQ(ReadAll(copy), ReadAll(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
}

TEST(EditorWindow, SaveAndReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Проба"));
    {
        EditorWindow w{QString()};
        // Needed for the Ctrl+Enter below, which is matched as a key combination and goes to the
        // active window.
        ASSERT_TRUE(ShownActive(w));
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Новый тест")));
        // Thirty is the fewest questions that raise no note about the size of the test, and the
        // check for no problems after the loop depends on it. The right answers go round: question
        // 1 has 2, question 3 has 4, question 4 has 1.
        for (int k = 1; k <= 30; ++k) {
            // Ctrl+Enter, from the last answer typed, adds the next question.
            if (k > 1)
                QTest::keyClick(Child<QLineEdit>(&w, "answer4"), Qt::Key_Return,
                                Qt::ControlModifier);
            TypeQuestion(w, QStringLiteral("Вопрос %1 «ё»?").arg(k),
                         {QStringLiteral("%1").arg(k), QStringLiteral("б"), QStringLiteral("в"),
                          QStringLiteral("г")},
                         k % 4 + 1);
        }
        EXPECT_TRUE(w.isWindowModified());
        EXPECT_TRUE(w.AllProblems().isEmpty()) << w.AllProblems().value(0).text.toStdString();
        ASSERT_TRUE(w.Save(path));
        EXPECT_FALSE(w.isWindowModified());
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Проба")));
    }
    // Windows-1251 with CR LF, and the pupil's program takes it.
    const QByteArray bytes = ReadAll(path);
    // The first line «Вопрос 1 «ё»?» with one byte for each character: C2 to F1 spell the word, AB
    // and BB are the quotation marks and B8 is «ё».
    EXPECT_TRUE(bytes.startsWith("\xC2\xEE\xEF\xF0\xEE\xF1 1 \xAB\xB8\xBB?\r\n"));
    velumar::Test t;
    // The loader's result tests true on failure, so success is an ASSERT_FALSE, and the test read
    // comes back through the pointer.
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    ASSERT_EQ(t.questions.size(), 30u);
    // Index 29 is question 30, and 30 % 4 + 1 = 3.
    EXPECT_EQ(t.questions[29].rightAnswer, 3);

    EditorWindow again{QString()};
    ASSERT_TRUE(again.OpenFile(path));
    EXPECT_EQ(again.document().count(), 30);
    Type(Child<QLineEdit>(&again, "answer2"), QStringLiteral("!"));
    EXPECT_TRUE(again.isWindowModified());
    // Without a path, Save writes to the file the window was opened from.
    ASSERT_TRUE(again.Save());
    // Emptied first, so that what the first load left behind cannot satisfy the check after the
    // second.
    t = {};
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    EXPECT_EQ(t.questions[0].answers[1], QStringLiteral("б!"));
}

TEST(EditorWindow, ClosingWithUnsavedChangesAsks)
{
    EditorWindow w{QString()};
    w.show();
    EXPECT_TRUE(w.close());  // nothing typed: nothing to ask
    // The close above has hidden the window, but the object lives on and can be shown again.
    w.show();
    Type(Child<QPlainTextEdit>(&w, "questionText"), QStringLiteral("Вопрос"));
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Отмена"));
    // Cancelling the question must also cancel the close, so the window stays on screen with its
    // text.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(a->asked);
    EXPECT_TRUE(a->said.contains(QStringLiteral("несохранённые изменения")));
    EXPECT_TRUE(w.isVisible());
    a = AnswerNextBox(QStringLiteral("Не сохранять"));
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(a->asked);
}

TEST(EditorWindow, ATestThePupilsProgramRefusesIsSavedOnlyWhenAskedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pusto"));
    EditorWindow w{QString()};
    w.show();
    // A new window starts with one blank question; deleting it leaves a test with none.
    Child<QPushButton>(&w, "deleteButton")->click();
    ASSERT_EQ(w.document().count(), 0);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не сохранять"));
    EXPECT_FALSE(w.Save(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("нет ни одного вопроса"))) << a->said.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    // Each save asks afresh, so the second attempt needs an answer of its own. This time the file
    // is written despite the warning.
    a = AnswerNextBox(QStringLiteral("Сохранить всё равно"));
    EXPECT_TRUE(w.Save(path));
    EXPECT_TRUE(QFile::exists(path));
}

TEST(EditorWindow, TextWindows1251CannotHoldAsksForUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Greki"));
    EditorWindow w{QString()};
    w.show();
    TypeQuestion(w, QStringLiteral("Угол α?"), {"1", "2", "3", "4"}, 1);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не сохранять"));
    EXPECT_FALSE(w.Save(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("«α»")));
    EXPECT_FALSE(QFile::exists(path));
    // Just one box gets an answer here, so the save must not ask anything further: a second box
    // would wait with nobody to close it.
    a = AnswerNextBox(QStringLiteral("Сохранить в UTF-8"));
    // Too few questions is a warning only; the test is saved.
    EXPECT_TRUE(w.Save(path));
    // Compared whole, which also rules out a byte order mark. The six lines are the question, its
    // four answers and the number of the right one, each ended by CR LF.
    EXPECT_EQ(ReadAll(path), QByteArray("Угол α?\r\n1\r\n2\r\n3\r\n4\r\n1\r\n"));
    // The choice made in the box stays with the document.
    EXPECT_EQ(w.document().encoding(), velumar::TextEncoding::Utf8);
}

TEST(EditorWindow, ANameWithADotIsRefusedAndSaidWhy)
{
    QTemporaryDir dir;
    EditorWindow w{QString()};
    // The window is never shown in this test; typing still works because the events go straight to
    // the fields.
    TypeQuestion(w, QStringLiteral("В"), {"1", "2", "3", "4"}, 1);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Понятно"));
    EXPECT_FALSE(w.Save(dir.filePath(QStringLiteral("test.txt"))));
    EXPECT_TRUE(a->said.contains(QStringLiteral("без точки")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("test.txt"))));
}

TEST(EditorWindow, ThePreviewIsThePupilsOwnTestWindow)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika")));
    w.show();
    w.ShowPreview(true);
    ASSERT_NE(w.preview(), nullptr);
    velumar::TestWindow* test = w.preview()->testWindow();
    ASSERT_NE(test, nullptr);
    // className gives the name of the object's actual Qt class, so a look-alike or a Q_OBJECT
    // subclass made for the preview would fail here.
    EXPECT_STREQ(test->metaObject()->className(), "velumar::TestWindow");
    const velumar::Question& q = w.document().question(0);
    auto* question = test->findChild<QWidget*>(QStringLiteral("question"));
    ASSERT_NE(question, nullptr);
    // Read as a Qt property, so the test need not know which kind of widget shows the text.
    EXPECT_EQ(question->property("text").toString(), q.text);
    // As big as the pupil's window, and the right answer ringed.
    velumar::QuestionView view;
    // This second window is never shown; it is built to learn the size a pupil's window has.
    view.total = 1;
    velumar::TestWindow own(view);
    EXPECT_EQ(test->size(), own.size());
    QWidget* ring = w.preview()->rightMark();
    ASSERT_NE(ring, nullptr);
    // rightAnswer counts from 1 and the bars from 0, so right answer 3 is "answerBar2".
    auto* bar = test->findChild<QWidget*>(QStringLiteral("answerBar%1").arg(q.rightAnswer - 1));
    // geometry() is measured in the parent's coordinates, so this comparison has meaning while the
    // ring and the bar share a parent.
    EXPECT_TRUE(ring->geometry().contains(bar->geometry()));
    // The whole of it in sight on a screen smaller than the pupil's window:
    // drawn smaller, never cut or scrolled.
    const QRect screen = w.preview()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w.preview()->frameGeometry()));
    auto* shown = w.preview()->findChild<QGraphicsView*>(QStringLiteral("previewView"));
    ASSERT_NE(shown, nullptr);
    // The scene's outline is turned into the view's pixels and drawn in by one on each side, so
    // that rounding in the scaling does not count as a cut edge.
    EXPECT_TRUE(shown->viewport()->rect().contains(
        shown->mapFromScene(shown->sceneRect()).boundingRect().adjusted(1, 1, -1, -1)));
    EXPECT_LE(w.preview()->scale(), 1.0);
    // The screen's size depends on where the test runs, so a scale below 1 is demanded just when
    // the window is wider than the screen.
    if (own.width() > screen.width()) {
        EXPECT_LT(w.preview()->scale(), 1.0);
    }
    // Typing shows at once in the preview.
    Type(Child<QLineEdit>(&w, "answer1"), QStringLiteral("7"));
    auto* answer = test->findChild<QWidget*>(QStringLiteral("answer0"));
    EXPECT_EQ(answer->property("text").toString(), q.answers[0]);
    // Switching the preview off hides it and keeps the object, so preview() can still be asked.
    w.ShowPreview(false);
    EXPECT_FALSE(w.preview()->isVisible());
}

TEST(EditorWindow, ImportAddsWhatFitsAndListsWhatDoesNot)
{
    QTemporaryDir dir;
    const QString gift = dir.filePath(QStringLiteral("bank.gift"));
    QFile f(gift);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("Первый {=а ~б ~в ~г}\n\nЗемля круглая {T}\n\nВторой {~а ~б =в ~г}\n")
                .toUtf8());
    // Closed before the import so that the buffered text is on disk when the window reads it.
    f.close();
    EditorWindow w{QString()};
    w.show();
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Понятно"));
    w.Import(gift);
    // The new test's blank question gave way to the imported ones.
    ASSERT_EQ(w.document().count(), 2);
    EXPECT_EQ(w.document().question(1).text, QStringLiteral("Второй"));
    // The `=` stands before the third of the four answers.
    EXPECT_EQ(w.document().question(1).rightAnswer, 3);
    EXPECT_TRUE(a->said.contains(QStringLiteral("строка 3: это вопрос «верно/неверно»")))
        << a->said.toStdString();
    // One step undoes the whole import.
    w.undoStack()->undo();
    // Undo takes out both imported questions and brings back the blank one they replaced.
    EXPECT_EQ(w.document().count(), 1);
    EXPECT_TRUE(w.document().question(0).text.isEmpty());
}

TEST(EditorWindow, FindAndTheKeysThatMoveAQuestion)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
    ASSERT_TRUE(ShownActive(w));
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    auto* find = Child<QLineEdit>(&w, "findText");
    EXPECT_TRUE(find->hasFocus());
    // Typed in small letters and cut short, it must still find «Канады», and the selection moves
    // as the keys arrive, with no Enter.
    Type(find, QStringLiteral("канад"));
    const int found = w.current();
    EXPECT_TRUE(w.document().question(found).text.contains(QStringLiteral("Канады")));
    const QString text = w.document().question(found).text;
    // The search field has the keyboard now; the moving keys below are sent to the list, so focus
    // goes back there first.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(w.current(), found - 1);
    EXPECT_EQ(w.document().question(found - 1).text, text);
    // One step up was made already, so two steps down pass the starting place and end one below
    // it: from found - 1 to found + 1.
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(w.document().question(found + 1).text, text);
    // Three moves, three undos. The question is back where it was found and the test counts as
    // unmodified, which also shows that searching changes nothing in it.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.document().question(found).text, text);
    EXPECT_FALSE(w.isWindowModified());
}

TEST(Printout, APdfWithAndWithoutTheAnswers)
{
    QTemporaryDir dir;
    editor::TestDocument doc;
    const velumar::TestFileBytes file =
        velumar::ReadTestFileBytes(QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika"));
    ASSERT_FALSE(editor::TestDocument::FromBytes(file.bytes, QStringLiteral("M"), &doc));
    const std::vector<velumar::Question> qs = doc.AsTest(QString()).questions;
    const QString plain = dir.filePath(QStringLiteral("m.pdf"));
    const QString keyed = dir.filePath(QStringLiteral("k.pdf"));
    // WritePrintout returns the text of an error, so an empty result means the PDF was written.
    EXPECT_TRUE(editor::WritePrintout(qs, QStringLiteral("Математика"), false, plain).isEmpty());
    EXPECT_TRUE(editor::WritePrintout(qs, QStringLiteral("Математика"), true, keyed).isEmpty());
    const QByteArray a = ReadAll(plain), b = ReadAll(keyed);
    EXPECT_TRUE(a.startsWith("%PDF-"));
    EXPECT_TRUE(b.startsWith("%PDF-"));
    EXPECT_NE(a, b);
    // Texts are shown as typed, never as markup; the key only with the answers.
    const std::vector<velumar::Question> tags = {
        editor::MakeQuestion(QStringLiteral("Что значит <b> & <i>?"),
                             {QStringLiteral("жирный"), QStringLiteral("<курсив>"),
                              QStringLiteral("c"), QStringLiteral("d")},
                             1)};
    const QString html = editor::PrintoutHtml(tags, QStringLiteral("Т"), true);
    EXPECT_TRUE(html.contains(QStringLiteral("Что значит &lt;b&gt; &amp; &lt;i&gt;?")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;курсив&gt;")));
    // The key's entry for question 1, whose right answer is 1.
    EXPECT_TRUE(html.contains(QStringLiteral("1 — 1")));
    EXPECT_FALSE(
        editor::PrintoutHtml(tags, QStringLiteral("Т"), false).contains(QStringLiteral("Ключ")));
    // The folder «нет» does not exist inside the fresh temporary one, so writing must fail and say
    // so.
    EXPECT_FALSE(editor::WritePrintout(qs, QStringLiteral("М"), false,
                                       dir.filePath(QStringLiteral("нет/m.pdf")))
                     .isEmpty());
}

TEST(EditorWindow, AFileThePupilsProgramRefusesOpensToBeMendedWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Oborvan"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first question is whole, with six lines. The second stops after two answers, leaving two
    // answers and the number of the right one to be supplied below.
    f.write("One?\r\n1\r\n2\r\n3\r\n4\r\n1\r\nTwo?\r\n1\r\n2\r\n");
    f.close();
    EditorWindow w{QString()};
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не открывать"));
    // Declining leaves the open refused, so a box has to be answered again on the second try.
    EXPECT_FALSE(w.OpenFile(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("обрывается внутри вопроса № 2")));
    a = AnswerNextBox(QStringLiteral("Открыть и исправить"));
    ASSERT_TRUE(w.OpenFile(path));
    ASSERT_EQ(w.document().count(), 2);
    // Modified from the start, before a key is pressed: what the window holds is not what the file
    // holds.
    EXPECT_TRUE(w.isWindowModified());
    // Select counts from 0, so this is the broken second question.
    w.Select(1);
    Type(Child<QLineEdit>(&w, "answer3"), QStringLiteral("3"));
    Type(Child<QLineEdit>(&w, "answer4"), QStringLiteral("4"));
    Child<QRadioButton>(&w, "right2")->click();
    ASSERT_TRUE(w.Save());
    EXPECT_FALSE(w.isWindowModified());
    velumar::Test t;
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    EXPECT_EQ(t.questions[1].answers[3], QStringLiteral("4"));
}

// The save dialog starts where the editor was started (the class folder when
// it was started from the menu, in the home folder), and a name typed for a
// save the teacher then declined is offered again.
TEST(EditorWindow, TheSaveDialogStartsWhereTheEditorWasStartedAndKeepsATypedName)
{
    QTemporaryDir started, room;
    // A start folder other than home wins over the class folder. From home the class folder is
    // taken if it exists; with none given, or one that is not there, home itself remains.
    const struct {
        QString classFolder, startedIn, expected;
    } folders[] = {
        {room.path(), started.path(), started.path()},
        {room.path(), QDir::homePath(), room.path()},
        {QString(), QDir::homePath(), QDir::homePath()},
        {QStringLiteral("/nonexistent-velumar-class"), QDir::homePath(), QDir::homePath()},
    };
    for (const auto& f : folders) {
        EditorWindow w{f.classFolder, f.startedIn};
        // Compared as QDir, so that two spellings of one folder count as equal.
        EXPECT_EQ(QDir(w.StartFolder()), QDir(f.expected)) << f.startedIn.toStdString();
    }

    EditorWindow w{room.path(), started.path()};
    w.show();
    // The Greek letter is there to bring up the encoding question after the file dialog; declining
    // that question is what leaves a typed name unsaved.
    TypeQuestion(w, QStringLiteral("Угол α?"), {"1", "2", "3", "4"}, 1);
    QString folder, offered;
    // Runs inside the dialog's own event loop, as in AnswerNextBox. A failed ASSERT in here leaves
    // this function and not the whole test.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("Greki"));
        // Queued before the dialog is accepted, because the encoding box opens once the dialog has
        // closed and its loop is the one that must fire this timer.
        AnswerNextBox(QStringLiteral("Не сохранять"));  // the UTF-8 question that follows
        // Called by name because QFileDialog declares accept() protected.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w.SaveAsAsked();
    EXPECT_EQ(QDir(folder), QDir(started.path()));
    EXPECT_FALSE(QFile::exists(QDir(started.path()).filePath(QStringLiteral("Greki"))));
    // The second dialog is read and cancelled: what counts is the name standing in it before
    // anything is typed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    w.SaveAsAsked();
    EXPECT_EQ(offered, QStringLiteral("Greki"));
}

// Typing back to the saved text, or undoing with Ctrl+Z from within the
// field, leaves the test as saved: no «*».
TEST(EditorWindow, BackToTheSavedTextIsUnmodified)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
    ASSERT_TRUE(ShownActive(w));
    auto* answer = Child<QLineEdit>(&w, "answer2");
    const QString saved = w.document().question(0).answers[1];
    answer->setFocus();
    // Puts the cursor at the end without selecting, so that the keys add to the saved text and
    // Backspace removes just the added letter.
    answer->end(false);
    Type(answer, QStringLiteral("x"));
    EXPECT_TRUE(w.isWindowModified());
    // Backspace is one more edit and not an undo, so the window must judge by the text being equal
    // to the saved one, not by how many edits were made.
    QTest::keyClick(answer, Qt::Key_Backspace);
    EXPECT_FALSE(w.isWindowModified());
    Type(answer, QStringLiteral("yz"));
    EXPECT_TRUE(w.isWindowModified());
    // One Ctrl+Z takes back both letters, as they were typed in one go, and Ctrl+Y below brings
    // both back. The document and the field are checked separately because either could lag behind
    // the other.
    QTest::keyClick(answer, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.document().question(0).answers[1], saved);
    EXPECT_EQ(answer->text(), saved);
    EXPECT_FALSE(w.isWindowModified());
    QTest::keyClick(answer, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(w.document().question(0).answers[1], saved + QStringLiteral("yz"));
    auto* text = Child<QPlainTextEdit>(&w, "questionText");
    text->setFocus();
    Type(text, QStringLiteral("!"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    // After an undo from the question field, the field and the document must still hold the same
    // text.
    EXPECT_EQ(w.document().question(0).text, text->toPlainText());
}

// The right-click menu of each field offers the window's «Отменить», over
// the whole test, not the field's own: a change made in another field is
// undone from it, and the test is as saved again.
TEST(EditorWindow, AFieldsMenuUndoesTheTestNotTheField)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
    ASSERT_TRUE(ShownActive(w));
    auto* answer = Child<QLineEdit>(&w, "answer2");
    const QString saved = w.document().question(0).answers[1];
    // One single-line field and one multi-line field, since Qt builds the standard menu of each in
    // a different class. Every round starts from an unmodified test because the round before
    // checked that it ended so.
    for (const char* field : {"answer3", "questionText"}) {
        SCOPED_TRACE(field);
        answer->setFocus();
        answer->end(false);
        Type(answer, QStringLiteral("x"));
        ASSERT_TRUE(w.isWindowModified());
        auto* target = w.findChild<QWidget*>(QString::fromLatin1(field));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        // The menu must open without blocking: the next line looks for it after sendEvent has
        // returned, and a menu run in a loop of its own would hold the test here.
        QApplication::sendEvent(target, &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QList<QAction*> undos;
        for (QAction* a : menu->actions()) {
            // The `&` marks the menu's access key and may stand within the word, so it is removed
            // before comparing.
            const QString text = a->text().remove(u'&');
            if (text.startsWith(QStringLiteral("Отменить")) ||
                text.startsWith(QStringLiteral("Undo")))
                undos.append(a);
        }
        // Both the Russian and the English label are collected, so a field's own undo entry left
        // beside the window's would make two.
        ASSERT_EQ(undos.size(), 1);
        EXPECT_TRUE(undos[0]->isEnabled());
        undos[0]->trigger();
        menu->close();
        EXPECT_EQ(w.document().question(0).answers[1], saved);
        EXPECT_EQ(answer->text(), saved);
        EXPECT_FALSE(w.isWindowModified());
    }
}

// The right answer without the mouse: Ctrl+1…Ctrl+4 from any field, or the
// arrows once Enter has led past the fourth answer; the help says so.
TEST(EditorWindow, TheRightAnswerIsSetFromTheKeyboard)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(ShownActive(w));
    auto* fourth = Child<QLineEdit>(&w, "answer4");
    fourth->setFocus();
    // Pressed in the fourth answer's field on purpose: the number in the combination decides, not
    // the field that has the keyboard.
    QTest::keyClick(fourth, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(w.document().question(0).rightAnswerLine, QStringLiteral("3"));
    EXPECT_TRUE(Child<QRadioButton>(&w, "right3")->isChecked());
    QTest::keyClick(fourth, Qt::Key_Return);
    QWidget* focused = QApplication::focusWidget();
    // Enter leads to the button already chosen, not to the first of the four, so passing through
    // does not change the answer.
    ASSERT_EQ(focused, Child<QRadioButton>(&w, "right3"));
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_EQ(w.document().question(0).rightAnswerLine, QStringLiteral("4"));
    // The arrows move the keyboard along with the choice, so the focused button is asked for anew
    // before each key. From 4, two steps up give 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(w.document().question(0).rightAnswerLine, QStringLiteral("2"));
    EXPECT_TRUE(editor::HowToWriteATest().contains(QStringLiteral("Ctrl+1")));
    EXPECT_TRUE(editor::HowToWriteATest().contains(QStringLiteral("стрелки")));
}

// A new, empty window finds no fault yet; the test's notes appear below the
// fields, so that they move none of them when they come and go.
TEST(EditorWindow, AnEmptyNewWindowIsQuietAndTheNotesMoveNoField)
{
    EditorWindow w{QString()};
    w.show();
    auto* notes = Child<QLabel>(&w, "testProblems");
    auto* text = Child<QPlainTextEdit>(&w, "questionText");
    auto* answer = Child<QLineEdit>(&w, "answer4");
    EXPECT_FALSE(notes->isVisible());
    EXPECT_TRUE(Child<QLabel>(&w, "problems")->text().isEmpty());
    EXPECT_EQ(text->property("problem").toString(), u"");
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    EXPECT_TRUE(list->model()->index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
    // Both places are taken in the window's coordinates before the notes appear, one at the top of
    // the fields and one at the last answer.
    const QPoint textAt = text->mapTo(&w, QPoint()), answerAt = answer->mapTo(&w, QPoint());
    Type(text, QStringLiteral("Вопрос"));
    // Layouts are redone through posted events. Without this, the places compared below would be
    // the old ones even if the notes had pushed the fields.
    QApplication::processEvents();
    EXPECT_TRUE(notes->isVisible());
    EXPECT_TRUE(notes->text().contains(QStringLiteral("от 30 до 100")))
        << notes->text().toStdString();
    EXPECT_EQ(text->mapTo(&w, QPoint()), textAt);
    EXPECT_EQ(answer->mapTo(&w, QPoint()), answerAt);
}

namespace {

// One word as pdftotext reports it; pages count from 1, and the upper edge has the smaller number.
struct PrintedWord {
    int page;
    double top, bottom;  // in points from the page's top
    QString text;
};

// The words of a PDF where they are printed, as poppler's pdftotext sees them.
std::vector<PrintedWord> PrintedWords(const QString& pdf, double* pageHeight)
{
    // Without the tool the failure is recorded and the result is empty, with `pageHeight`
    // untouched, so a caller must check for words before using either.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    EXPECT_FALSE(tool.isEmpty()) << "pdftotext (poppler-utils) is missing: scripts/deps test";
    std::vector<PrintedWord> words;
    if (tool.isEmpty())
        return words;
    QProcess p;
    // With -bbox the tool writes XHTML with a box around each word, and the last "-" sends it to
    // standard output instead of a file.
    p.start(tool, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    QXmlStreamReader r(p.readAllStandardOutput());
    int page = 0;
    // atEnd is also true after a parse error, so broken output ends the loop with the words read
    // so far.
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == u"page") {
            ++page;
            *pageHeight = r.attributes().value(QStringLiteral("height")).toDouble();
        } else if (r.name() == u"word") {
            // The box is read before the text, because readElementText moves the reader on to the
            // closing tag, where the attributes are gone.
            const double top = r.attributes().value(QStringLiteral("yMin")).toDouble();
            const double bottom = r.attributes().value(QStringLiteral("yMax")).toDouble();
            words.push_back({page, top, bottom, r.readElementText()});
        }
    }
    return words;
}

}  // namespace

// Printed as a teacher hands it out: body text of about 11 pt, and a question
// never split between two pages.
TEST(Printout, BodyTextOfElevenPointsAndNoQuestionSplitAcrossPages)
{
    QTemporaryDir dir;
    std::vector<velumar::Question> qs;
    constexpr int kQuestions = 60;
    // Each question's number is joined to its first word and to its answers without a space, so
    // every such word occurs once in the question text and can be found again in the PDF.
    for (int k = 1; k <= kQuestions; ++k)
        qs.push_back(editor::MakeQuestion(
            QStringLiteral("Вопрос%1 о том, что бывает в тексте вопроса длиной в строку или две, "
                           "как в настоящем тесте?")
                .arg(k),
            {QStringLiteral("ответ%1a").arg(k), QStringLiteral("ответ%1b").arg(k),
             QStringLiteral("ответ%1c").arg(k), QStringLiteral("ответ%1d").arg(k)},
            1));
    for (const bool withAnswers : {false, true}) {
        SCOPED_TRACE(withAnswers);
        const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
        ASSERT_TRUE(editor::WritePrintout(qs, QStringLiteral("Проба"), withAnswers, pdf).isEmpty());
        double pageHeight = 0;
        const std::vector<PrintedWord> words = PrintedWords(pdf, &pageHeight);
        ASSERT_FALSE(words.empty());
        std::map<QString, PrintedWord> byText;
        // emplace keeps the first entry for a text, so ordinary words repeated in every question
        // hold just their first place. The numbered words looked up below are not affected.
        for (const PrintedWord& w : words)
            byText.emplace(w.text, w);
        // A word's box is the font's height, some 1.1 to 1.25 times its size.
        std::vector<double> heights;
        for (int k = 1; k <= kQuestions; ++k) {
            const QString first = QStringLiteral("ответ%1a").arg(k);
            ASSERT_TRUE(byText.count(first)) << k;
            const PrintedWord& a = byText.at(first);
            heights.push_back(a.bottom - a.top);
            const QString question = QStringLiteral("Вопрос%1").arg(k);
            ASSERT_TRUE(byText.count(question)) << k;
            // The question's first word and its four answers must share a page; that is the whole
            // test for a split.
            EXPECT_EQ(byText.at(question).page, a.page) << k;
            for (const char* letter : {"b", "c", "d"}) {
                const PrintedWord& other =
                    byText.at(QStringLiteral("ответ%1").arg(k) + QLatin1String(letter));
                EXPECT_EQ(other.page, a.page) << k << letter;
                // Within the page's 15 mm margin.
                EXPECT_LT(other.bottom, pageHeight - 40) << k << letter;
            }
        }
        // The median keeps a few odd boxes from deciding. Of 60 heights it takes index 30, the
        // upper of the two middle ones.
        std::sort(heights.begin(), heights.end());
        const double median = heights[heights.size() / 2];
        // The limits are 10 × 1.1 = 11 and 12 × 1.25 = 15 points. Text of 11 points gives a box
        // between 12.1 and 13.75, well inside them.
        EXPECT_GT(median, 10 * 1.1);
        EXPECT_LT(median, 12 * 1.25);
        // The last word stands on the last page, so this demands at least three pages; on a single
        // page, the check against split questions would prove nothing.
        EXPECT_GE(words.back().page, 3);
    }
}
