// The teacher's test editor: the list of questions, the question being
// edited, what the checks say of it, and the file it is saved to.
#pragma once

#include "checks.h"
#include "document.h"
#include "edittarget.h"

#include <QMainWindow>
#include <QUndoStack>

#include <array>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QRadioButton;
class QToolBar;

namespace editor {

class QuestionListModel;
class PreviewWindow;

class EditorWindow final : public QMainWindow, private EditTarget {
    Q_OBJECT
public:
    explicit EditorWindow(QString classFolder, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Opens a test file; says why in a message box when it cannot.
    bool OpenFile(const QString& path);
    void NewTest();
    // Saves to `path` (the file it came from when empty; asks for a name when
    // there is none). True when the test was written.
    bool Save(const QString& path = {});
    // Questions from Aiken, GIFT or a table, added at the end.
    void Import(const QString& path);
    void Export(const QString& path, bool withAnswers = false);

    const TestDocument& document() const override { return doc_; }
    QUndoStack* undoStack() { return &undo_; }
    int current() const { return current_; }
    void Select(int index);
    QString filePath() const { return path_; }
    // What the checks say now: the test's and every question's problems.
    QList<Problem> AllProblems() const;
    PreviewWindow* preview() const { return preview_; }
    void ShowPreview(bool on);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    QWidget* BuildPane();
    void ApplyPiece(int index, int piece, const QString& text) override;
    void ApplyInsert(int index, const Draft& draft) override;
    void ApplyRemove(int index) override;
    void ApplyMove(int from, int to) override;
    void ApplyEncoding(velumar::TextEncoding encoding) override;

    void ShowCurrent();
    void Recheck(int index);
    void RecheckAll();
    void ShowProblems();
    void UpdateTitle();
    void Typed(int piece, const QString& text);
    void AddQuestion();
    void DuplicateQuestion();
    void DeleteQuestion();
    void MoveCurrent(int by);
    void Find(bool next);
    bool MaySetAside();
    void OpenAsked();
    void SaveAsAsked();
    void ImportAsked();
    void ExportAsked(int format);
    QString StartFolder() const;
    void Focus(int index, int piece);
    void Say(const QString& title, const QString& text, bool error);

    TestDocument doc_;
    QUndoStack undo_;
    QString path_;
    QString classFolder_;
    int current_ = -1;
    bool showing_ = false;        // filling the pane: its signals are not edits
    bool unsavedRepair_ = false;  // opened from a file the pupil's program refuses
    QList<Problem> testProblems_;

    QuestionListModel* model_;
    QListView* list_;
    QLabel* heading_;
    QPlainTextEdit* text_;
    std::array<QLineEdit*, 4> answers_{};
    std::array<QRadioButton*, 4> rights_{};
    QButtonGroup* rightGroup_;
    QLabel* rightNote_;
    QLabel* problemsLabel_;
    QLabel* testLabel_;
    QToolBar* findBar_;
    QLineEdit* findEdit_;
    QAction* utf8Action_;
    QAction* cp1251Action_;
    QAction* previewAction_;
    PreviewWindow* preview_ = nullptr;
};

}  // namespace editor
