// The teacher's test editor: the list of questions, the question being
// edited, what the checks say of it, and the file it is saved to. The window
// keeps the document and its undo stack; its parts show and ask.
#pragma once

#include "checks.h"
#include "document.h"
#include "edittarget.h"
#include "formats.h"
#include "transfer.h"

#include <QMainWindow>
#include <QUndoStack>

#include <functional>
#include <memory>

class QListView;

namespace editor {

class FindBar;
class PreviewWindow;
class QuestionListModel;
class QuestionPane;
class TestSaver;
struct EditorMenus;

class EditorWindow final : public QMainWindow, private EditTarget {
    Q_OBJECT
public:
    // `startedIn`: the folder the editor was started in, where a new test is
    // saved unless it is the home folder and there is a class folder.
    explicit EditorWindow(QString classFolder, QString startedIn = {}, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Opens a test file; says why in a message box when it cannot.
    bool OpenFile(const QString& path);
    void NewTest();
    // Saves to `path` (the file it came from when empty; asks for a name when
    // there is none). True when the test was written.
    bool Save(const QString& path = {});
    // Asks for a name and saves there.
    void SaveAsAsked();
    // Questions from Aiken, GIFT or a table, added at the end.
    void Import(const QString& path);
    void Export(const QString& path, Format format);
    // Where «Опубликовать в классе» sends a saved test (its file name and
    // bytes); the menu has the command once one is given.
    using Publisher = std::function<TransferReport(const QString&, const QByteArray&)>;
    void SetPublisher(Publisher publisher);
    // Saves the test when it has changes or no file, then publishes the file.
    void Publish();

    const TestDocument& document() const override { return doc_; }
    QUndoStack* undoStack() { return &undo_; }
    const EditorMenus& menus() const { return *menus_; }
    int current() const { return current_; }
    void Select(int index);
    QString filePath() const { return path_; }
    // Where the dialogs to open and save a test start.
    QString StartFolder() const;
    // What the checks say now: the test's and every question's problems.
    QList<Problem> AllProblems() const;
    PreviewWindow* preview() const { return preview_; }
    void ShowPreview(bool on);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectMenus();
    void ApplyPiece(int index, int piece, const QString& text) override;
    void ApplyInsert(int index, const Draft& draft) override;
    void ApplyRemove(int index) override;
    void ApplyMove(int from, int to) override;
    void ApplyEncoding(velumar::TextEncoding encoding) override;

    // Shows `doc`, read from `path` (empty for a new test), `mended` when the
    // pupil's program refused the file as it stands.
    void Take(TestDocument doc, const QString& path, bool mended);
    void ShowCurrent();
    void Tell(const TransferReport& report);
    // The first edit of a new test: the checks start.
    void Wake();
    void Recheck(int index);
    void RecheckAll();
    void UpdateTitle();
    void Typed(int piece, const QString& text);
    void AddQuestion();
    void DuplicateQuestion();
    void DeleteQuestion();
    void MoveCurrent(int by);
    bool MaySetAside();
    void OpenAsked();
    void ImportAsked();
    void ExportAsked(Format format);
    void Focus(int index, int piece);
    QString TestName() const;

    TestDocument doc_;
    QUndoStack undo_;
    QString path_;
    QString classFolder_;
    QString startedIn_;
    QString proposedName_;  // typed for a save that did not happen, offered again
    int current_ = -1;
    bool unsavedRepair_ = false;  // opened from a file the pupil's program refuses
    bool quiet_ = false;          // a new test not yet typed in: its checks wait

    QList<Problem> testProblems_;

    QuestionListModel* model_;
    QListView* list_;
    QuestionPane* pane_;
    FindBar* findBar_;
    std::unique_ptr<EditorMenus> menus_;
    std::unique_ptr<TestSaver> saver_;
    PreviewWindow* preview_ = nullptr;
    Publisher publisher_;
};

}  // namespace editor
