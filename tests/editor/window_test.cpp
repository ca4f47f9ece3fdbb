// The editor's window, offscreen: typing and its live checks, undo and redo,
// moving questions, saving and reopening, the questions asked before a save,
// the preview.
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
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using editor::EditorWindow;

namespace {

// Finds a descendant by type and object name. A miss records a failure under that name and hands
// the null on, because gtest's ASSERT macros can return only from void functions. Renaming a
// widget in the editor therefore breaks the tests here and not the build.
template <typename T>
T* Child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Keys for any letter, Cyrillic too, one at a time as a keyboard sends them.
void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Only digits get a real key code, so '6' is sent as Key_6. Other characters carry key 0,
        // and the text of the event alone says what was typed. sendEvent() delivers at once, so a
        // check on the next line already sees the effect.
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : 0,
                        Qt::NoModifier, QString(c));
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

// Has to be called before the action that opens the box. The zero timer cannot fire until events
// are processed, which happens inside the modal box's own event loop while the caller is still
// blocked in close(), Save() or the like. The result is shared because the timer's lambda and the
// test both hold it.
std::shared_ptr<Answer> AnswerNextBox(const QString& button)
{
    auto answer = std::make_shared<Answer>();
    QTimer::singleShot(0, [answer, button] {
        // With no message box up, `asked` stays false, so a test can tell a question that never
        // came from one that was answered.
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
        // No button matched. The box is still dismissed, so the blocked call returns and the test
        // fails on its checks where it would otherwise hang.
        box->reject();
    });
    return answer;
}

// Types a question as a teacher does: the text, Enter, four answers, the right one.
void TypeQuestion(EditorWindow& w, const QString& text, const QStringList& answers, int right)
{
    // Events go straight to each named widget, so focus plays no part. `answers` must hold at
    // least four texts, and `right` counts from 1, as the names right1 to right4 do.
    Type(Child<QPlainTextEdit>(&w, "questionText"), text);
    for (int a = 0; a < 4; ++a)
        Type(Child<QLineEdit>(&w, QStringLiteral("answer%1").arg(a + 1).toLatin1()), answers[a]);
    Child<QRadioButton>(&w, QStringLiteral("right%1").arg(right).toLatin1())->click();
}

// A file that cannot be opened reads as empty, so the tests that care whether a file exists ask
// QFile::exists() separately.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(EditorWindow, ADuplicateAnswerIsWarnedAtTheKeystrokeThatMakesIt)
{
    EditorWindow w{QString()};
    w.show();
    auto* problems = Child<QLabel>(&w, "problems");
    Type(Child<QPlainTextEdit>(&w, "questionText"), QStringLiteral("Столица Франции?"));
    Type(Child<QLineEdit>(&w, "answer1"), QStringLiteral("Париж"));
    // One letter short of «Париж», so the two answers still differ and no warning may stand yet.
    Type(Child<QLineEdit>(&w, "answer2"), QStringLiteral("Пари"));
    EXPECT_FALSE(problems->text().contains(QStringLiteral("одинаковые")));
    // No timer stands between the keystroke and the warning.
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_6, Qt::NoModifier);
    // Takes the 6 off again: «Пари6» goes back to «Пари», and the ж typed next is the keystroke
    // that makes the duplicate.
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_Backspace);
    Type(Child<QLineEdit>(&w, "answer2"), QStringLiteral("ж"));
    EXPECT_TRUE(problems->text().contains(QStringLiteral("ответы 1 и 2")))
        << problems->text().toStdString();
    // Both answers are marked, the list's row too.
    EXPECT_EQ(Child<QLineEdit>(&w, "answer1")->property("problem").toString(), u"warning");
    EXPECT_EQ(Child<QLineEdit>(&w, "answer2")->property("problem").toString(), u"warning");
    // The list is checked through its model: row 0 is the question being typed, and its tooltip
    // has to carry the same complaint as the label.
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    EXPECT_TRUE(list->model()
                    ->index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("одинаковые")));
    QTest::keyClick(Child<QLineEdit>(&w, "answer2"), Qt::Key_Backspace);
    EXPECT_FALSE(problems->text().contains(QStringLiteral("одинаковые")));
    // The edit was made in answer 2, yet the mark on answer 1 has to go as well. The warning
    // belongs to the pair, so both fields must be refreshed after a change to either.
    EXPECT_EQ(Child<QLineEdit>(&w, "answer1")->property("problem").toString(), u"");
}

TEST(EditorWindow, ALineBreakAndACharacterOutsideWindows1251AreSaidAsTyped)
{
    EditorWindow w{QString()};
    w.show();
    // Inserted in one piece, the way a paste arrives, since that is how a line break gets into the
    // text together with its neighbours.
    Child<QPlainTextEdit>(&w, "questionText")->insertPlainText(QStringLiteral("Две\nстроки"));
    auto* problems = Child<QLabel>(&w, "problems");
    EXPECT_TRUE(problems->text().contains(QStringLiteral("перенос строки")));
    EXPECT_EQ(Child<QPlainTextEdit>(&w, "questionText")->property("problem").toString(), u"error");
    // The Greek letter has no place in Windows-1251, while the Cyrillic before it has, so the
    // message must single out «α» and not the whole answer.
    Type(Child<QLineEdit>(&w, "answer3"), QStringLiteral("угол α"));
    EXPECT_TRUE(problems->text().contains(QStringLiteral("«α» не сохранится в кодировке")));
    // Measured as the test window shows it: a short answer fits, a very long one does not.
    auto* fourth = Child<QLineEdit>(&w, "answer4");
    Type(fourth, QStringLiteral("Короткий ответ"));
    EXPECT_FALSE(problems->text().contains(QStringLiteral("ответ 4")));
    // The phrase is 20 characters long with its last space, so 30 copies make 600 and the typed
    // "!" makes the 601 that the message must name. setText() emits no textEdited signal and
    // leaves the cursor at the end, so the last character is typed to finish with a real edit.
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
    // From here two equal questions exist. Moving one of them above «Первый» and deleting it there
    // leaves «Первый», «Второй», whichever of the twins it was, so the expected list below does
    // not depend on that.
    Child<QPushButton>(&w, "duplicateButton")->click();
    Child<QPushButton>(&w, "upButton")->click();
    Child<QPushButton>(&w, "upButton")->click();
    Child<QPushButton>(&w, "deleteButton")->click();
    // A snapshot holds each question's text and right answer line in order, as in "Первый/2". That
    // is enough to notice an added, removed, moved or retyped question, but the four answers are
    // not part of it.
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
    // Both bounds together pin how typing is merged. One step for each field, choice and button
    // press gives 6 + 6 + 5 = 17. One step for each key would give 11 + 11 + 5 = 27, which the
    // upper bound of 20 rejects.
    ASSERT_GT(undo->count(), 6);
    // Typing a text is one step, however many keys it took.
    EXPECT_LT(undo->count(), 20);
    std::vector<QStringList> states;
    // Each state is recorded before it is undone, so states[0] is the final one and the last entry
    // is the state after the very first edit.
    for (int i = undo->index(); i > 0; --i) {
        states.push_back(texts());
        undo->undo();
    }
    // Undone to the bottom, the document is again one question with neither text nor right answer,
    // which the snapshot writes as a lone slash. The editor field and the modified flag must have
    // followed it.
    EXPECT_EQ(texts(), QStringList({QStringLiteral("/")}));
    EXPECT_TRUE(Child<QPlainTextEdit>(&w, "questionText")->toPlainText().isEmpty());
    EXPECT_FALSE(w.isWindowModified());
    // Redo meets the states in the opposite order, so the list is walked from its end. Counting
    // down to 1 and indexing with i - 1 keeps the unsigned counter from wrapping below zero.
    for (size_t i = states.size(); i > 0; --i) {
        undo->redo();
        EXPECT_EQ(texts(), states[i - 1]);
    }
    EXPECT_EQ(texts(), edited);
    EXPECT_TRUE(w.isWindowModified());
    // Undo and redo change the document behind the field's back, so the field has to be reloaded
    // for whichever question is current afterwards.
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
    // mimeData() hands its result over to the caller, hence the unique_ptr. dropMimeData() is then
    // called directly, which is the same path a mouse drag ends in, without having to simulate the
    // mouse.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
    // Dropped between rows 3 and 4: it stands third.
    model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
    // The drop row counts positions before the question is taken out. With questions A, B, C, D,
    // dropping A at row 3 gives B, C, A, D: A lands at index 2 and the old third question moves up
    // to index 1.
    EXPECT_EQ(w.document().question(2).text, first);
    EXPECT_EQ(w.document().question(1).text, third);
    // Row texts start with a number counted from 1, so the moved question must be renumbered as
    // well as moved.
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("3. ") + first);
    // The selection has to follow the question to its new place, or the next keystroke would edit
    // a neighbour.
    EXPECT_EQ(w.current(), 2);
    // A single undo must be enough. Were the move kept as a removal and an insertion, one step
    // back would leave the list a question short.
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
        // The window lives in its own scope so that it is gone before the file is read back. What
        // follows depends on the disk alone.
        EditorWindow w{QString()};
        w.show();
        w.activateWindow();
        // Qt matches a window's shortcuts only while that window is active, so Ctrl+Enter in the
        // loop needs this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Новый тест")));
        // The questions are numbered and their four answers differ, so that AllProblems() has
        // nothing to list at the end and Save() can run without a message box, which nobody here
        // would answer.
        for (int k = 1; k <= 30; ++k) {
            // Ctrl+Enter, from the last answer typed, adds the next question.
            if (k > 1)
                QTest::keyClick(Child<QLineEdit>(&w, "answer4"), Qt::Key_Return,
                                Qt::ControlModifier);
            // The right answer cycles with k: question 1 gets 2, and question 30 gets 30 % 4 + 1 =
            // 3, the value checked after loading.
            TypeQuestion(w, QStringLiteral("Вопрос %1 «ё»?").arg(k),
                         {QStringLiteral("%1").arg(k), QStringLiteral("б"), QStringLiteral("в"),
                          QStringLiteral("г")},
                         k % 4 + 1);
        }
        EXPECT_TRUE(w.isWindowModified());
        // value(0) yields a default entry when the list is empty, where operator[] or first()
        // would be out of range.
        EXPECT_TRUE(w.AllProblems().isEmpty()) << w.AllProblems().value(0).text.toStdString();
        ASSERT_TRUE(w.Save(path));
        EXPECT_FALSE(w.isWindowModified());
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Проба")));
    }
    // Windows-1251 with CR LF, and the pupil's program takes it.
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("\xC2\xEE\xEF\xF0\xEE\xF1 1 \xAB\xB8\xBB?\r\n"));
    velumar::Test t;
    // The result of LoadTestFile() is true when something went wrong, hence ASSERT_FALSE for a
    // successful load.
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    ASSERT_EQ(t.questions.size(), 30u);
    EXPECT_EQ(t.questions[29].rightAnswer, 3);

    EditorWindow again{QString()};
    ASSERT_TRUE(again.OpenFile(path));
    EXPECT_EQ(again.document().count(), 30);
    // No question is selected first, so this also relies on a freshly opened file showing its
    // first question with the cursor at the end of the answer: «б» becomes «б!».
    Type(Child<QLineEdit>(&again, "answer2"), QStringLiteral("!"));
    EXPECT_TRUE(again.isWindowModified());
    // Without a path, Save() writes back to the file the window was opened from.
    ASSERT_TRUE(again.Save());
    // Emptied first, so that what the earlier load left in `t` cannot satisfy the check below.
    t = {};
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    EXPECT_EQ(t.questions[0].answers[1], QStringLiteral("б!"));
}

TEST(EditorWindow, ClosingWithUnsavedChangesAsks)
{
    EditorWindow w{QString()};
    w.show();
    EXPECT_TRUE(w.close());  // nothing typed: nothing to ask
    // The accepted close() hid the window, so it is shown again before typing.
    w.show();
    Type(Child<QPlainTextEdit>(&w, "questionText"), QStringLiteral("Вопрос"));
    // «Отмена» must leave the window open, so close() reports false. Each AnswerNextBox() serves
    // one box, so the second close() below needs a new one.
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Отмена"));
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
    // Deletes the single blank question a new window starts with, leaving a test without
    // questions.
    Child<QPushButton>(&w, "deleteButton")->click();
    ASSERT_EQ(w.document().count(), 0);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не сохранять"));
    // A refused save has to return false and leave no file at all, not even an empty one. The same
    // path is used again below, so a file left here would also spoil the second half.
    EXPECT_FALSE(w.Save(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("нет ни одного вопроса"))) << a->said.toStdString();
    EXPECT_FALSE(QFile::exists(path));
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
    // One letter outside Windows-1251 in the question text is enough to put the whole file's
    // encoding in question.
    TypeQuestion(w, QStringLiteral("Угол α?"), {"1", "2", "3", "4"}, 1);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не сохранять"));
    EXPECT_FALSE(w.Save(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("«α»")));
    EXPECT_FALSE(QFile::exists(path));
    a = AnswerNextBox(QStringLiteral("Сохранить в UTF-8"));
    // Too few questions is a warning only; the test is saved.
    EXPECT_TRUE(w.Save(path));
    // Compared whole: each question is six lines, namely the text, four answers and the number of
    // the right one, each ended by CR LF. The file begins with the text itself, so a byte-order
    // mark would fail here.
    EXPECT_EQ(ReadAll(path), QByteArray("Угол α?\r\n1\r\n2\r\n3\r\n4\r\n1\r\n"));
    // The choice is kept in the document, not just used for this one save.
    EXPECT_EQ(w.document().encoding(), velumar::TextEncoding::Utf8);
}

TEST(EditorWindow, ANameWithADotIsRefusedAndSaidWhy)
{
    QTemporaryDir dir;
    EditorWindow w{QString()};
    TypeQuestion(w, QStringLiteral("В"), {"1", "2", "3", "4"}, 1);
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Понятно"));
    // The question typed above is complete, so the name is what this save has to stumble over.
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
    // Compares the exact class name, so neither a lookalike nor a subclass made for the editor
    // would pass.
    EXPECT_STREQ(test->metaObject()->className(), "velumar::TestWindow");
    const velumar::Question& q = w.document().question(0);
    auto* question = test->findChild<QWidget*>(QStringLiteral("question"));
    ASSERT_NE(question, nullptr);
    // Read as a dynamic property because the widget is found only as a QWidget. The test then
    // needs no knowledge of the class that paints the question.
    EXPECT_EQ(question->property("text").toString(), q.text);
    // As big as the pupil's window, and the right answer ringed.
    velumar::QuestionView view;
    view.total = 1;
    // A second test window, built without the preview and never shown, supplies the size to
    // compare with, so no pixel numbers stand in the test.
    velumar::TestWindow own(view);
    EXPECT_EQ(test->size(), own.size());
    QWidget* ring = w.preview()->rightMark();
    ASSERT_NE(ring, nullptr);
    // The document counts right answers from 1 and the bars are named from 0, so right answer 3 is
    // answerBar2.
    auto* bar = test->findChild<QWidget*>(QStringLiteral("answerBar%1").arg(q.rightAnswer - 1));
    EXPECT_TRUE(ring->geometry().contains(bar->geometry()));
    // Typing shows at once in the preview.
    Type(Child<QLineEdit>(&w, "answer1"), QStringLiteral("7"));
    auto* answer = test->findChild<QWidget*>(QStringLiteral("answer0"));
    EXPECT_EQ(answer->property("text").toString(), q.answers[0]);
    w.ShowPreview(false);
    // Hiding keeps the preview object: preview() is still used here after ShowPreview(false).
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
    f.close();
    EditorWindow w{QString()};
    w.show();
    // Armed before Import(), which reports the skipped question in a modal box and would otherwise
    // wait for an answer.
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Понятно"));
    w.Import(gift);
    // The new test's blank question gave way to the imported ones.
    ASSERT_EQ(w.document().count(), 2);
    EXPECT_EQ(w.document().question(1).text, QStringLiteral("Второй"));
    // The = stands before the third answer in the file, so the order of the answers must survive
    // the import.
    EXPECT_EQ(w.document().question(1).rightAnswer, 3);
    EXPECT_TRUE(a->said.contains(QStringLiteral("строка 3: это вопрос «верно/неверно»")))
        << a->said.toStdString();
    // One step undoes the whole import.
    w.undoStack()->undo();
    // Undo has to bring back the blank question as well as take the two imported ones away.
    EXPECT_EQ(w.document().count(), 1);
    EXPECT_TRUE(w.document().question(0).text.isEmpty());
}

TEST(EditorWindow, FindAndTheKeysThatMoveAQuestion)
{
    EditorWindow w{QString()};
    ASSERT_TRUE(w.OpenFile(QStringLiteral(VELUMAR_SAMPLES_DIR "/Geografiya")));
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* list = Child<QAbstractItemView>(&w, "questionList");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    auto* find = Child<QLineEdit>(&w, "findText");
    EXPECT_TRUE(find->hasFocus());
    // Typed in lower case and without its ending, yet it has to find «Канады», so the search
    // ignores case and matches part of a word. The selection moves while typing, with no Enter
    // sent.
    Type(find, QStringLiteral("канад"));
    const int found = w.current();
    EXPECT_TRUE(w.document().question(found).text.contains(QStringLiteral("Канады")));
    const QString text = w.document().question(found).text;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    // The selection travels with the question, which is what lets the next key press move the same
    // one again. From `found` it goes up one, then down two to found + 1, and the three undos
    // bring it back.
    EXPECT_EQ(w.current(), found - 1);
    EXPECT_EQ(w.document().question(found - 1).text, text);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(w.document().question(found + 1).text, text);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.document().question(found).text, text);
    // The three moves and three undos cancel out, so the document must count as unedited again,
    // just as it was when opened.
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
    // WritePrintout() returns an empty text on success and the reason on failure, hence isEmpty()
    // here and its opposite for the path that cannot be written.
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
    // One line of the key: question number, dash, right answer number. Both are 1 for the single
    // question made above.
    EXPECT_TRUE(html.contains(QStringLiteral("1 — 1")));
    EXPECT_FALSE(
        editor::PrintoutHtml(tags, QStringLiteral("Т"), false).contains(QStringLiteral("Ключ")));
    // The folder «нет» was never created, so the PDF cannot be opened for writing and a reason
    // must come back.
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
    // The first question has its full six lines. The second breaks off after two answers, lacking
    // answers 3 and 4 and the number of the right one.
    f.write("One?\r\n1\r\n2\r\n3\r\n4\r\n1\r\nTwo?\r\n1\r\n2\r\n");
    f.close();
    EditorWindow w{QString()};
    std::shared_ptr<Answer> a = AnswerNextBox(QStringLiteral("Не открывать"));
    EXPECT_FALSE(w.OpenFile(path));
    EXPECT_TRUE(a->said.contains(QStringLiteral("обрывается внутри вопроса № 2")));
    a = AnswerNextBox(QStringLiteral("Открыть и исправить"));
    ASSERT_TRUE(w.OpenFile(path));
    ASSERT_EQ(w.document().count(), 2);
    // What the window now holds is no longer what stands on disk, so the document counts as
    // changed before anything is typed.
    EXPECT_TRUE(w.isWindowModified());
    // Select() counts from 0, so this is the question the message calls № 2. The next three edits
    // supply just what the file lacked.
    w.Select(1);
    Type(Child<QLineEdit>(&w, "answer3"), QStringLiteral("3"));
    Type(Child<QLineEdit>(&w, "answer4"), QStringLiteral("4"));
    Child<QRadioButton>(&w, "right2")->click();
    // No answer to a box is prepared here: once mended, the test must save without a question.
    ASSERT_TRUE(w.Save());
    EXPECT_FALSE(w.isWindowModified());
    velumar::Test t;
    ASSERT_FALSE(velumar::LoadTestFile(path, &t));
    EXPECT_EQ(t.questions[1].answers[3], QStringLiteral("4"));
}
