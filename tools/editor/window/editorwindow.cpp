/*
 * Ties the test being edited to the widgets that show it and to the file it is saved in. A user's
 * edit becomes a command pushed on undo_; the command calls back the Apply methods, which change
 * doc_, tell the model, recheck the questions and refresh the pane, the preview and the title.
 * Changing doc_ past the stack would lose both undo and the unsaved mark. Opening or starting a
 * test goes through Take() instead, which replaces the document and clears the stack. There is
 * something to save when the stack is not clean or unsavedRepair_ is set.
 */
#include "editorwindow.h"

#include "dialogs.h"
#include "editcommands.h"
#include "editormenus.h"
#include "exporting.h"
#include "findbar.h"
#include "previewwindow.h"
#include "questionlistmodel.h"
#include "questionlistpane.h"
#include "questionpane.h"
#include "russian.h"
#include "saving.h"
#include "testsaver.h"
#include "transfer.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

namespace editor {

using velumar::Question;

EditorWindow::EditorWindow(QString classFolder, QString startedIn, QWidget* parent)
    : QMainWindow(parent), classFolder_(std::move(classFolder)), startedIn_(std::move(startedIn))
{
    setObjectName(QStringLiteral("EditorWindow"));
    // The model is given the address of doc_, so a new test must be assigned into doc_, as Take()
    // does, and not kept in another object.
    model_ = new QuestionListModel(&doc_, this);

    auto* splitter = new QSplitter(this);
    auto* left = new QuestionListPane(model_, splitter);
    list_ = left->view();
    connect(left, &QuestionListPane::addAsked, this, &EditorWindow::AddQuestion);
    connect(left, &QuestionListPane::duplicateAsked, this, &EditorWindow::DuplicateQuestion);
    connect(left, &QuestionListPane::deleteAsked, this, &EditorWindow::DeleteQuestion);
    connect(left, &QuestionListPane::moveAsked, this, &EditorWindow::MoveCurrent);
    splitter->addWidget(left);
    pane_ = new QuestionPane(splitter);
    splitter->addWidget(pane_);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    connect(pane_, &QuestionPane::typed, this, &EditorWindow::Typed);
    // The right answer travels as a number in a string, the same way as typed text, so
    // PieceCommand serves both.
    connect(pane_, &QuestionPane::rightChosen, this,
            [this](int n) { Typed(kRightPiece, QString::number(n)); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
                // Select() sets current_ before it moves the list, so its own change of row stops
                // here and the question is not shown twice.
                if (now.isValid() && now.row() != current_) {
                    current_ = now.row();
                    ShowCurrent();
                }
            });
    connect(model_, &QuestionListModel::moveRequested, this,
            [this](int from, int to) { undo_.push(new MoveCommand(this, from, to)); });
    // The stack runs a command before it moves its own index, so UpdateTitle() called from an
    // Apply method still sees the old clean state. This signal sets the title right afterwards.
    connect(&undo_, &QUndoStack::cleanChanged, this, &EditorWindow::UpdateTitle);

    // The saver acts on the window through two hooks: one changes the encoding to UTF-8 as an
    // undoable step, the other brings up a given field of a given question.
    saver_ = std::make_unique<TestSaver>(
        this, &doc_,
        TestSaver::Hooks{
            [this] { undo_.push(new EncodingCommand(this, velumar::TextEncoding::Utf8)); },
            [this](int question, int piece) { Focus(question, piece); }});
    // Passed as a function, so that the find bar can ask for the question current at the time of a
    // search.
    findBar_ = new FindBar(
        &doc_, [this] { return current_; }, this);
    connect(findBar_, &FindBar::found, this, &EditorWindow::Select);
    connect(findBar_, &FindBar::said, this,
            [this](const QString& message) { statusBar()->showMessage(message, 4000); });
    addToolBar(Qt::BottomToolBarArea, findBar_);
    findBar_->hide();
    menus_ = std::make_unique<EditorMenus>(this, &undo_);
    pane_->UseUndo(menus_->undoAction, menus_->redoAction);
    ConnectMenus();
    statusBar();
    // Comes after the parts are built, because Take() uses the model, the list, the pane and the
    // menus.
    NewTest();
    // Room for the question and its answers side by side with the list.
    const QFontMetrics fm(font());
    QSize size(fm.averageCharWidth() * 130, fm.lineSpacing() * 40);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
}

EditorWindow::~EditorWindow()
{
    // The stack outlives the menus and says it is clean as it goes.
    disconnect(&undo_, nullptr, this, nullptr);
}

void EditorWindow::ConnectMenus()
{
    const EditorMenus& m = *menus_;
    connect(m.newTest, &QAction::triggered, this, [this] {
        if (MaySetAside())
            NewTest();
    });
    for (const auto& [action, slot] : {std::pair{m.open, &EditorWindow::OpenAsked},
                                       std::pair{m.saveAs, &EditorWindow::SaveAsAsked},
                                       std::pair{m.import, &EditorWindow::ImportAsked},
                                       std::pair{m.add, &EditorWindow::AddQuestion},
                                       std::pair{m.duplicate, &EditorWindow::DuplicateQuestion},
                                       std::pair{m.remove, &EditorWindow::DeleteQuestion}})
        connect(action, &QAction::triggered, this, slot);
    // The signal carries a bool, which does not fit Save()'s path parameter, hence the lambda. The
    // default empty path means the file the test came from.
    connect(m.save, &QAction::triggered, this, [this] { Save(); });
    for (const auto& [format, action] : m.exports)
        connect(action, &QAction::triggered, this, [this, f = format] { ExportAsked(f); });
    for (const auto& [action, encoding] : {std::pair{m.cp1251, velumar::TextEncoding::Windows1251},
                                           std::pair{m.utf8, velumar::TextEncoding::Utf8}}) {
        // Connected to triggered, which setChecked() does not emit, so the check marks set by
        // UpdateTitle() push no command. Choosing the encoding already in use adds no step either.
        connect(action, &QAction::triggered, this, [this, e = encoding] {
            if (doc_.encoding() != e)
                undo_.push(new EncodingCommand(this, e));
        });
    }
    connect(m.quit, &QAction::triggered, this, &QWidget::close);
    connect(m.up, &QAction::triggered, this, [this] { MoveCurrent(-1); });
    connect(m.down, &QAction::triggered, this, [this] { MoveCurrent(1); });
    for (int a = 0; a < 4; ++a)
        connect(m.rights[static_cast<size_t>(a)], &QAction::triggered, this,
                [this, a] { Typed(kRightPiece, QString::number(a + 1)); });
    connect(m.find, &QAction::triggered, findBar_, &FindBar::Open);
    connect(m.findNext, &QAction::triggered, findBar_, &FindBar::FindNext);
    // Connected to toggled, not triggered, so that it also runs when the mark is changed from
    // code, as when the preview is closed.
    connect(m.preview, &QAction::toggled, this, &EditorWindow::ShowPreview);
}

// Starts with one blank question that is not an undo step; Import() relies on the empty stack to
// recognise it. Unsaved edits are dropped without asking, so the menu command calls MaySetAside()
// first.
void EditorWindow::NewTest()
{
    TestDocument doc;
    doc.Insert(0, Draft{Question{}, nullptr});
    Take(std::move(doc), QString(), false);
    pane_->FocusPiece(0);
}

void EditorWindow::Take(TestDocument doc, const QString& path, bool mended)
{
    // The old commands hold indexes into the old document and must go before it is replaced.
    undo_.clear();
    // Set before RecheckAll() and Select(), which read it: a new test shows no problems until its
    // first edit, a test from a file shows them at once.
    quiet_ = path.isEmpty();
    doc_ = std::move(doc);
    path_ = path;
    proposedName_.clear();
    model_->Reset();
    current_ = -1;
    RecheckAll();
    Select(0);
    // A mended file differs from the one on disk from the start.
    unsavedRepair_ = mended;
    UpdateTitle();
}

// Reads into a local document, so an error or the teacher's refusal leaves the present test as it
// was. A damaged file is opened only after AskToMend(); any other error ends here with a notice.
// Unsaved edits are not asked about: that is up to the caller, as in OpenAsked().
bool EditorWindow::OpenFile(const QString& path)
{
    TestDocument doc;
    const OpenedTest opened = OpenTestFile(path, &doc);
    if (opened.damaged && !AskToMend(this, opened.error.message))
        return false;
    if (opened.error && !opened.damaged) {
        Say(this, QStringLiteral("Тест не открыт"), opened.error.message, true);
        return false;
    }
    // The absolute path keeps later saves independent of the working folder. A damaged file counts
    // as unsaved from the start.
    Take(std::move(doc), QFileInfo(path).absoluteFilePath(), opened.damaged);
    statusBar()->showMessage(
        QStringLiteral("Открыт тест: %1, кодировка %2.")
            .arg(QuestionsWord(doc_.count()), doc_.encoding() == velumar::TextEncoding::Utf8
                                                  ? QStringLiteral("UTF-8")
                                                  : QStringLiteral("Windows-1251")));
    return true;
}

void EditorWindow::Select(int index)
{
    // With 5 questions, 9 becomes 4 and -3 becomes 0. The empty test is handled first because
    // std::clamp needs a lower bound no higher than the upper, and here they would be 0 and -1.
    current_ = doc_.count() == 0 ? -1 : std::clamp(index, 0, doc_.count() - 1);
    if (current_ >= 0) {
        list_->setCurrentIndex(model_->index(current_));
        list_->scrollTo(model_->index(current_));
    }
    ShowCurrent();
}

// Refreshes the pane and, once it has been made, the preview from current_. Without a current
// question both get a null pointer. testProblems_ is computed even for a quiet test and held back
// only here.
void EditorWindow::ShowCurrent()
{
    pane_->ShowTestProblems(quiet_ ? QList<Problem>() : testProblems_);
    const bool any = current_ >= 0 && current_ < doc_.count();
    const Question* q = any ? &doc_.question(current_) : nullptr;
    pane_->ShowQuestion(q, current_ + 1, doc_.count(),
                        any && !quiet_ ? model_->ProblemsOf(current_) : QList<Problem>());
    if (preview_)
        preview_->ShowQuestion(q, any ? current_ + 1 : 0, any ? doc_.count() : 0);
}

// Hands the question's problems to the model and recomputes those of the whole test, which one
// edit can change too. The checks take the question's number from 1, so index 0 is passed as 1.
void EditorWindow::Recheck(int index)
{
    model_->Changed(index, QuestionProblems(doc_.question(index), index + 1, doc_.encoding()));
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
}

// While the test is quiet the questions get empty lists, so a blank new question is not marked as
// wrong.
void EditorWindow::RecheckAll()
{
    for (int k = 0; k < doc_.count(); ++k)
        model_->Changed(k, quiet_ ? QList<Problem>()
                                  : QuestionProblems(doc_.question(k), k + 1, doc_.encoding()));
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
}

QList<Problem> EditorWindow::AllProblems() const
{
    QList<Problem> all = testProblems_;
    for (int k = 0; k < doc_.count(); ++k)
        all += model_->ProblemsOf(k);
    return all;
}

QString EditorWindow::TestName() const
{
    return path_.isEmpty() ? QStringLiteral("Новый тест") : QFileInfo(path_).fileName();
}

void EditorWindow::UpdateTitle()
{
    setWindowTitle(QStringLiteral("%1[*] — %2").arg(TestName(), QStringLiteral("Редактор тестов")));
    // Qt shows the [*] of the title as a mark only while the window is modified. A mended file
    // needs its own flag, since its stack is clean right after opening.
    setWindowModified(!undo_.isClean() || unsavedRepair_);
    const bool utf8 = doc_.encoding() == velumar::TextEncoding::Utf8;
    menus_->utf8->setChecked(utf8);
    menus_->cp1251->setChecked(!utf8);
}

void EditorWindow::Typed(int piece, const QString& text)
{
    // Text the document already holds makes no step, so it does not mark the test as changed.
    if (current_ < 0 || PieceText(doc_.question(current_), piece) == text)
        return;
    undo_.push(new PieceCommand(this, current_, piece, text));
}

// The flag is cleared before RecheckAll(), which would otherwise hand out empty lists again.
// Undoing the first edit does not make the test quiet again; only Take() does.
void EditorWindow::Wake()
{
    if (std::exchange(quiet_, false))
        RecheckAll();
}

void EditorWindow::ApplyPiece(int index, int piece, const QString& text)
{
    Wake();
    doc_.SetPiece(index, piece, text);
    Recheck(index);
    // Undo and redo can reach a question other than the one shown; it is then brought into view.
    if (index != current_)
        Select(index);
    else
        ShowCurrent();
    UpdateTitle();
}

// The model hears of the new row before the rechecks, which store problems by row. The questions
// after it are checked again because their numbers have grown: an insert at 2 that makes 6
// questions rechecks rows 2 to 5.
void EditorWindow::ApplyInsert(int index, const Draft& draft)
{
    Wake();
    doc_.Insert(index, draft);
    model_->Inserted(index);
    for (int k = index; k < doc_.count(); ++k)
        Recheck(k);
    current_ = -1;
    Select(index);
    UpdateTitle();
}

void EditorWindow::ApplyRemove(int index)
{
    Wake();
    doc_.Remove(index);
    model_->Removed(index);
    for (int k = index; k < doc_.count(); ++k)
        Recheck(k);
    // Needed when the last question goes: removing row 4 of 5 leaves the loop nothing to do, and
    // the test's own problems would stay as they were.
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
    current_ = -1;
    // After the last row the one before it is selected. Removing the only question gives -1, and
    // Select() then leaves none current.
    Select(std::min(index, doc_.count() - 1));
    UpdateTitle();
}

void EditorWindow::ApplyMove(int from, int to)
{
    Wake();
    doc_.Move(from, to);
    model_->Moved(from, to);
    // Only the questions between the two places change their numbers: a move from 5 to 2 rechecks
    // 2 to 5.
    for (int k = std::min(from, to); k <= std::max(from, to); ++k)
        Recheck(k);
    current_ = -1;
    Select(to);
    UpdateTitle();
}

void EditorWindow::ApplyEncoding(velumar::TextEncoding encoding)
{
    Wake();
    doc_.SetEncoding(encoding);
    // The checks take the encoding into account, so a change of it can add or clear problems in
    // any question.
    RecheckAll();
    ShowCurrent();
    UpdateTitle();
}

void EditorWindow::AddQuestion()
{
    // After the current question, or at the end when there is none.
    const int at = current_ < 0 ? doc_.count() : current_ + 1;
    undo_.push(new InsertCommand(this, at, {Draft{Question{}, nullptr}},
                                 QStringLiteral("добавление вопроса")));
    // push() has already run the command, so the pane shows the new question and the cursor lands
    // in its text.
    pane_->FocusPiece(0);
}

void EditorWindow::DuplicateQuestion()
{
    if (current_ < 0)
        return;
    undo_.push(new InsertCommand(this, current_ + 1, {doc_.draft(current_)},
                                 QStringLiteral("копирование вопроса")));
}

void EditorWindow::DeleteQuestion()
{
    if (current_ < 0)
        return;
    undo_.push(new RemoveCommand(this, current_));
}

void EditorWindow::MoveCurrent(int by)
{
    const int to = current_ + by;
    // Moving the first question up or the last one down does nothing.
    if (current_ < 0 || to < 0 || to >= doc_.count())
        return;
    undo_.push(new MoveCommand(this, current_, to));
}

void EditorWindow::Focus(int index, int piece)
{
    Select(index);
    pane_->FocusPiece(piece);
}

QString EditorWindow::StartFolder() const
{
    return FolderToStart(path_, startedIn_, classFolder_);
}

bool EditorWindow::Save(const QString& target)
{
    const QString path = target.isEmpty() ? path_ : target;
    if (path.isEmpty()) {
        SaveAsAsked();
        // path_ was empty on the way in, so a path now means that the nested Save() wrote the
        // file; giving up the dialog leaves it empty and returns false.
        return undo_.isClean() && !path_.isEmpty();
    }
    if (!saver_->Save(path)) {
        // A name typed for a new test is offered again at the next try.
        if (path_.isEmpty())
            proposedName_ = QFileInfo(path).fileName();
        return false;
    }
    path_ = QFileInfo(path).absoluteFilePath();
    proposedName_.clear();
    undo_.setClean();
    unsavedRepair_ = false;
    // setClean() signals only when the state changes. Saving a mended file without edits, or an
    // unchanged test under a new name, needs the title updated here.
    UpdateTitle();
    QString note = QStringLiteral("Сохранено: %1, %2.").arg(path_, QuestionsWord(doc_.count()));
    // Problems of the test as a whole are added to the message after the file is written.
    for (const Problem& p : testProblems_)
        note += u' ' + p.text;
    statusBar()->showMessage(note);
    return true;
}

void EditorWindow::SaveAsAsked()
{
    const QString name = path_.isEmpty() ? proposedName_ : QFileInfo(path_).fileName();
    const QString chosen = saver_->AskPath(StartFolder(), name);
    if (!chosen.isEmpty())
        Save(chosen);
}

// True means the caller may replace or close the test. When the teacher chooses to save, that
// holds only if the file was written and the stack is clean, so a failed or abandoned save keeps
// the test open.
bool EditorWindow::MaySetAside()
{
    if (undo_.isClean() && !unsavedRepair_)
        return true;
    switch (saver_->AskSetAside(TestName())) {
        case TestSaver::SetAside::Save:
            return Save() && undo_.isClean();
        case TestSaver::SetAside::Drop:
            return true;
        case TestSaver::SetAside::Keep:
            break;
    }
    return false;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // The menu's quit command comes here too, since it calls close().
    if (MaySetAside()) {
        if (preview_)
            preview_->hide();
        event->accept();
    } else {
        event->ignore();
    }
}

void EditorWindow::OpenAsked()
{
    // Asked before the file is chosen, but nothing is dropped yet: giving up the chooser leaves
    // the test and its edits in place.
    if (!MaySetAside())
        return;
    if (const QString path = AskFileToRead(this, QStringLiteral("Открыть тест"), StartFolder());
        !path.isEmpty())
        OpenFile(path);
}

void EditorWindow::Import(const QString& path)
{
    ImportOutcome in = ImportFrom(path);
    std::vector<Draft> drafts;
    for (Question& q : in.questions)
        drafts.push_back(Draft{std::move(q), nullptr});
    // A new test's single empty question gives way to what comes in.
    const bool replaceBlank = doc_.count() == 1 && undo_.count() == 0 && path_.isEmpty();
    if (!drafts.empty()) {
        undo_.beginMacro(QStringLiteral("импорт вопросов"));
        // The macro makes the removal and the insertion one undo step. The removal has run by the
        // time doc_.count() is read below, so the questions go in at 0; in a test of 5 that is
        // kept, they go in at 5.
        if (replaceBlank)
            undo_.push(new RemoveCommand(this, 0));
        undo_.push(new InsertCommand(this, doc_.count(), std::move(drafts),
                                     QStringLiteral("импорт вопросов")));
        undo_.endMacro();
    }
    // Told even when no question came in, as the report can explain why.
    Tell(in.report);
}

void EditorWindow::ImportAsked()
{
    const QString path = AskFileToRead(
        this, QStringLiteral("Импорт вопросов"), StartFolder(),
        {QStringLiteral("Вопросы (*.txt *.gift *.csv *.xlsx)"), QStringLiteral("Все файлы (*)")});
    if (!path.isEmpty())
        Import(path);
}

// Writes the document as it is in the editor, unsaved edits included. The test's path and its
// clean state do not change.
void EditorWindow::Export(const QString& path, Format format)
{
    Tell(ExportTo(doc_.AsTest(QString()).questions, format,
                  path_.isEmpty() ? QStringLiteral("Тест") : TestName(), path));
}

void EditorWindow::SetPublisher(Publisher publisher)
{
    // Replacing one publisher by another keeps the menu command already there.
    const bool had = static_cast<bool>(publisher_);
    publisher_ = std::move(publisher);
    // Beside the saving: what is published is the file as saved.
    if (!had && publisher_)
        connect(menus_->AddBesideSaving(QStringLiteral("publish"),
                                        QStringLiteral("Опубликовать в &классе…")),
                &QAction::triggered, this, &EditorWindow::Publish);
}

void EditorWindow::Publish()
{
    // Saves first when the file would differ from the editor or does not exist. A save that fails
    // or is given up ends the publishing too.
    if (!publisher_ || ((!undo_.isClean() || path_.isEmpty() || unsavedRepair_) && !Save()))
        return;
    Tell(PublishSaved(path_, publisher_));
}

void EditorWindow::Tell(const TransferReport& r)
{
    if (r.box)
        Say(this, r.title, r.text, r.error);
    else
        statusBar()->showMessage(r.text, 10000);
}

void EditorWindow::ExportAsked(Format format)
{
    const QString base = path_.isEmpty() ? QStringLiteral("Тест") : TestName();
    // AskFileToWrite() takes the default ending from this proposed name.
    const QString path = AskFileToWrite(this, QStringLiteral("Экспорт"),
                                        QDir(StartFolder()).filePath(ExportFileName(base, format)));
    if (!path.isEmpty())
        Export(path, format);
}

void EditorWindow::ShowPreview(bool on)
{
    // Made the first time it is wanted and then only hidden, so turning it off before that has
    // nothing to do.
    if (on && !preview_) {
        preview_ = new PreviewWindow(this);
        connect(preview_, &PreviewWindow::closed, this,
                [this] { menus_->preview->setChecked(false); });
    }
    if (!preview_)
        return;
    // setChecked() emits toggled, which calls this method again with the same value; the mark then
    // matches and the calls stop there.
    if (menus_->preview->isChecked() != on)
        menus_->preview->setChecked(on);
    if (on) {
        // ShowCurrent() fills the preview before it appears.
        ShowCurrent();
        preview_->ShowBeside(this);
    } else {
        preview_->hide();
    }
}

}  // namespace editor
