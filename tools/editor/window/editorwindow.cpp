#include "editorwindow.h"

#include "aiken.h"
#include "editcommands.h"
#include "formats.h"
#include "gift.h"
#include "previewwindow.h"
#include "printout.h"
#include "questionlistmodel.h"
#include "russian.h"
#include "savefile.h"
#include "table.h"
#include "testfile.h"
#include "testnames.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace editor {

using velumar::Question;

namespace {

const QString kEditorName = QStringLiteral("Редактор тестов");

// Enter goes on to the next field: a text of the test never holds a line break.
class QuestionTextEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            !(e->modifiers() & Qt::ControlModifier)) {
            focusNextChild();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

QString QuestionsWord(qsizetype n)
{
    return velumar::Counted(n, QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                            QStringLiteral("вопросов"));
}

QString RefusalList(const QList<Refusal>& refused)
{
    QStringList lines;
    for (const Refusal& r : refused) {
        lines.append(r.line > 0 ? QStringLiteral("строка %1: %2").arg(r.line).arg(r.reason)
                                : QStringLiteral("вопрос № %1: %2").arg(r.question).arg(r.reason));
    }
    return lines.join(u'\n');
}

void Mark(QWidget* field, const QList<Problem>& problems, int piece)
{
    const char* level = "";
    QStringList tips;
    for (const Problem& p : problems) {
        if (p.piece != piece)
            continue;
        tips.append(p.text);
        level = p.severity == Problem::Severity::Error ? "error" : *level ? level : "warning";
    }
    if (field->property("problem").toString() != QLatin1String(level)) {
        field->setProperty("problem", QLatin1String(level));
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
    field->setToolTip(tips.join(u'\n'));
}

}  // namespace

EditorWindow::EditorWindow(QString classFolder, QWidget* parent)
    : QMainWindow(parent), classFolder_(std::move(classFolder))
{
    setObjectName(QStringLiteral("EditorWindow"));
    model_ = new QuestionListModel(&doc_, this);
    setStyleSheet(
        QStringLiteral("[problem=\"error\"] { background: #ffd6d6; }"
                       "[problem=\"warning\"] { background: #fff3c4; }"));

    auto* splitter = new QSplitter(this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(6, 6, 0, 6);
    auto* listCaption = new QLabel(QStringLiteral("&Вопросы"), left);
    list_ = new QListView(left);
    list_->setObjectName(QStringLiteral("questionList"));
    list_->setAccessibleName(QStringLiteral("Вопросы теста"));
    listCaption->setBuddy(list_);
    list_->setModel(model_);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setIconSize(QSize(16, 16));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftLayout->addWidget(listCaption);
    leftLayout->addWidget(list_, 1);
    auto* buttons = new QGridLayout;
    const struct {
        const char* name;
        QString text;
        void (EditorWindow::*slot)();
    } listButtons[] = {
        {"addButton", QStringLiteral("Добавить"), &EditorWindow::AddQuestion},
        {"duplicateButton", QStringLiteral("Копия"), &EditorWindow::DuplicateQuestion},
        {"deleteButton", QStringLiteral("Удалить"), &EditorWindow::DeleteQuestion},
    };
    int column = 0;
    for (const auto& b : listButtons) {
        auto* button = new QPushButton(b.text, left);
        button->setObjectName(QString::fromLatin1(b.name));
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button, 0, column++);
    }
    auto* up = new QPushButton(QStringLiteral("Выше"), left);
    up->setObjectName(QStringLiteral("upButton"));
    auto* down = new QPushButton(QStringLiteral("Ниже"), left);
    down->setObjectName(QStringLiteral("downButton"));
    connect(up, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    buttons->addWidget(up, 1, 0);
    buttons->addWidget(down, 1, 1);
    leftLayout->addLayout(buttons);
    splitter->addWidget(left);
    splitter->addWidget(BuildPane());
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && now.row() != current_) {
                    current_ = now.row();
                    ShowCurrent();
                }
            });
    connect(model_, &QuestionListModel::moveRequested, this,
            [this](int from, int to) { undo_.push(new MoveCommand(this, from, to)); });
    connect(&undo_, &QUndoStack::cleanChanged, this, &EditorWindow::UpdateTitle);

    BuildMenus();
    statusBar();
    NewTest();
    // Room for the question and its answers side by side with the list.
    const QFontMetrics fm(font());
    QSize size(fm.averageCharWidth() * 130, fm.lineSpacing() * 40);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
}

EditorWindow::~EditorWindow() = default;

QWidget* EditorWindow::BuildPane()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    testLabel_ = new QLabel(pane);
    testLabel_->setObjectName(QStringLiteral("testProblems"));
    testLabel_->setWordWrap(true);
    layout->addWidget(testLabel_);
    heading_ = new QLabel(pane);
    heading_->setObjectName(QStringLiteral("heading"));
    QFont big = heading_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    heading_->setFont(big);
    layout->addWidget(heading_);

    auto* textCaption = new QLabel(QStringLiteral("&Текст вопроса:"), pane);
    text_ = new QuestionTextEdit(pane);
    text_->setObjectName(QStringLiteral("questionText"));
    text_->setAccessibleName(QStringLiteral("Текст вопроса"));
    text_->setTabChangesFocus(true);
    const QFontMetrics fm(text_->font());
    text_->setMinimumHeight(fm.lineSpacing() * 3 + 12);
    text_->setMaximumHeight(fm.lineSpacing() * 6 + 12);
    textCaption->setBuddy(text_);
    layout->addWidget(textCaption);
    layout->addWidget(text_);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { Typed(0, text_->toPlainText()); });

    auto* box = new QGroupBox(QStringLiteral("Ответы (отметьте верный)"), pane);
    auto* grid = new QGridLayout(box);
    rightGroup_ = new QButtonGroup(this);
    for (int a = 0; a < 4; ++a) {
        auto* caption = new QLabel(QStringLiteral("&%1.").arg(a + 1), box);
        answers_[static_cast<size_t>(a)] = new QLineEdit(box);
        QLineEdit* edit = answers_[static_cast<size_t>(a)];
        edit->setObjectName(QStringLiteral("answer%1").arg(a + 1));
        edit->setAccessibleName(QStringLiteral("Ответ %1").arg(a + 1));
        caption->setBuddy(edit);
        auto* radio = new QRadioButton(QStringLiteral("верный"), box);
        radio->setObjectName(QStringLiteral("right%1").arg(a + 1));
        radio->setAccessibleName(QStringLiteral("Ответ %1 верный").arg(a + 1));
        rights_[static_cast<size_t>(a)] = radio;
        rightGroup_->addButton(radio, a + 1);
        grid->addWidget(caption, a, 0);
        grid->addWidget(edit, a, 1);
        grid->addWidget(radio, a, 2);
        connect(edit, &QLineEdit::textEdited, this,
                [this, a](const QString& t) { Typed(a + 1, t); });
        connect(edit, &QLineEdit::returnPressed, this, [this, a] {
            if (a < 3)
                answers_[static_cast<size_t>(a + 1)]->setFocus();
            else
                rights_[static_cast<size_t>(
                            std::max(UsableRightAnswer(doc_.question(current_)), 1) - 1)]
                    ->setFocus();
        });
    }
    grid->setColumnStretch(1, 1);
    connect(rightGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        if (showing_ || current_ < 0 ||
            doc_.question(current_).rightAnswerLine == QString::number(id))
            return;
        undo_.push(new PieceCommand(this, current_, kRightPiece, QString::number(id)));
    });
    layout->addWidget(box);
    rightNote_ = new QLabel(pane);
    rightNote_->setObjectName(QStringLiteral("rightNote"));
    rightNote_->setWordWrap(true);
    layout->addWidget(rightNote_);
    problemsLabel_ = new QLabel(pane);
    problemsLabel_->setObjectName(QStringLiteral("problems"));
    problemsLabel_->setWordWrap(true);
    problemsLabel_->setTextFormat(Qt::PlainText);
    layout->addWidget(problemsLabel_);
    layout->addStretch(1);
    scroll->setWidget(pane);
    return scroll;
}

void EditorWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("&Новый тест"), QKeySequence::New, this, [this] {
        if (MaySetAside())
            NewTest();
    });
    file->addAction(QStringLiteral("&Открыть…"), QKeySequence::Open, this,
                    &EditorWindow::OpenAsked);
    file->addAction(QStringLiteral("&Сохранить"), QKeySequence::Save, this, [this] { Save(); });
    file->addAction(QStringLiteral("Сохранить &как…"), QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                    this, &EditorWindow::SaveAsAsked);
    file->addSeparator();
    file->addAction(QStringLiteral("&Импорт вопросов (Aiken, GIFT, таблица)…"), this,
                    &EditorWindow::ImportAsked);
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Экспорт"));
    exportMenu->addAction(QStringLiteral("в Aiken (Moodle)…"), this, [this] { ExportAsked(0); });
    exportMenu->addAction(QStringLiteral("в GIFT (Moodle)…"), this, [this] { ExportAsked(1); });
    exportMenu->addAction(QStringLiteral("в таблицу CSV…"), this, [this] { ExportAsked(2); });
    exportMenu->addAction(QStringLiteral("в PDF для печати…"), this, [this] { ExportAsked(3); });
    exportMenu->addAction(QStringLiteral("в PDF для печати, с ответами…"), this,
                          [this] { ExportAsked(4); });
    QMenu* encoding = file->addMenu(QStringLiteral("&Кодировка файла"));
    auto* encodings = new QActionGroup(this);
    cp1251Action_ = encoding->addAction(QStringLiteral("Windows-1251"));
    utf8Action_ = encoding->addAction(QStringLiteral("UTF-8"));
    for (QAction* a : {cp1251Action_, utf8Action_}) {
        a->setCheckable(true);
        encodings->addAction(a);
    }
    connect(cp1251Action_, &QAction::triggered, this, [this] {
        if (doc_.encoding() != velumar::TextEncoding::Windows1251)
            undo_.push(new EncodingCommand(this, velumar::TextEncoding::Windows1251));
    });
    connect(utf8Action_, &QAction::triggered, this, [this] {
        if (doc_.encoding() != velumar::TextEncoding::Utf8)
            undo_.push(new EncodingCommand(this, velumar::TextEncoding::Utf8));
    });
    file->addSeparator();
    file->addAction(QStringLiteral("В&ыход"), QKeySequence(QStringLiteral("Ctrl+Q")), this,
                    &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Правка"));
    QAction* undo = undo_.createUndoAction(this, QStringLiteral("Отменить"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = undo_.createRedoAction(this, QStringLiteral("Повторить"));
    redo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence::Redo});
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    edit->addAction(QStringLiteral("&Добавить вопрос"), QKeySequence(QStringLiteral("Ctrl+Return")),
                    this, &EditorWindow::AddQuestion);
    edit->addAction(QStringLiteral("&Копия вопроса"), QKeySequence(QStringLiteral("Ctrl+D")), this,
                    &EditorWindow::DuplicateQuestion);
    edit->addAction(QStringLiteral("&Удалить вопрос"), QKeySequence(QStringLiteral("Ctrl+Delete")),
                    this, &EditorWindow::DeleteQuestion);
    edit->addAction(QStringLiteral("Вопрос &выше"), QKeySequence(QStringLiteral("Alt+Up")), this,
                    [this] { MoveCurrent(-1); });
    edit->addAction(QStringLiteral("Вопрос &ниже"), QKeySequence(QStringLiteral("Alt+Down")), this,
                    [this] { MoveCurrent(1); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("&Найти…"), QKeySequence::Find, this, [this] {
        findBar_->show();
        findEdit_->setFocus();
        findEdit_->selectAll();
    });
    edit->addAction(QStringLiteral("Найти &далее"), QKeySequence::FindNext, this,
                    [this] { Find(true); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
    previewAction_ = view->addAction(QStringLiteral("&Как увидит ученик"));
    previewAction_->setShortcut(QKeySequence(QStringLiteral("F5")));
    previewAction_->setCheckable(true);
    connect(previewAction_, &QAction::toggled, this, &EditorWindow::ShowPreview);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Справка"));
    help->addAction(QStringLiteral("&Как написать тест"), this, [this] {
        QMessageBox::information(
            this, QStringLiteral("Как написать тест"),
            QStringLiteral(
                "Слева — вопросы теста, справа — вопрос, который вы пишете.\n\n"
                "Наберите текст вопроса и четыре ответа, отметьте верный ответ. "
                "Enter переходит к следующему полю; Ctrl+Enter добавляет новый вопрос.\n\n"
                "В тесте должно быть от 30 до 100 вопросов. Замечания о вопросе видны под "
                "ответами и значком в списке.\n\n"
                "Сохраните тест в папку класса под именем без точки, например «История 7а»: "
                "это имя ученик увидит в списке тестов. F5 показывает вопрос так, как его "
                "увидит ученик."));
    });

    findBar_ = new QToolBar(QStringLiteral("Поиск"), this);
    findBar_->setObjectName(QStringLiteral("findBar"));
    findBar_->addWidget(new QLabel(QStringLiteral("Найти: "), findBar_));
    findEdit_ = new QLineEdit(findBar_);
    findEdit_->setObjectName(QStringLiteral("findText"));
    findEdit_->setAccessibleName(QStringLiteral("Что найти"));
    findBar_->addWidget(findEdit_);
    findBar_->addAction(QStringLiteral("Далее"), this, [this] { Find(true); });
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { Find(true); });
    connect(findEdit_, &QLineEdit::textEdited, this, [this] { Find(false); });
    addToolBar(Qt::BottomToolBarArea, findBar_);
    findBar_->hide();
}

void EditorWindow::Say(const QString& title, const QString& text, bool error)
{
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("Понятно"), QMessageBox::AcceptRole);
    box.exec();
}

void EditorWindow::NewTest()
{
    undo_.clear();
    unsavedRepair_ = false;
    doc_ = TestDocument();
    Question blank;
    doc_.Insert(0, Draft{blank, nullptr});
    path_.clear();
    model_->Reset();
    current_ = -1;
    RecheckAll();
    Select(0);
    UpdateTitle();
    text_->setFocus();
}

bool EditorWindow::OpenFile(const QString& path)
{
    const velumar::TestFileBytes file = velumar::ReadTestFileBytes(path);
    TestDocument doc;
    velumar::LoadError e = file.error;
    bool damaged = false;
    if (!e) {
        e = TestDocument::FromDamagedBytes(file.bytes, QFileInfo(path).fileName(), &doc);
        damaged = e && doc.count() > 0;
    }
    if (damaged) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ученик не сможет открыть тест"),
                        QStringLiteral("Программа ученика не откроет этот файл:\n%1\n\n"
                                       "Открыть его, чтобы исправить? Строки файла будут "
                                       "разложены по вопросам по шесть, как есть; проверьте "
                                       "вопросы с замечаниями.")
                            .arg(e.message),
                        QMessageBox::NoButton, this);
        QPushButton* open =
            box.addButton(QStringLiteral("Открыть и исправить"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Не открывать"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() != open)
            return false;
    } else if (e) {
        Say(QStringLiteral("Тест не открыт"), e.message, true);
        return false;
    }
    undo_.clear();
    doc_ = std::move(doc);
    path_ = QFileInfo(path).absoluteFilePath();
    model_->Reset();
    current_ = -1;
    RecheckAll();
    Select(0);
    UpdateTitle();
    // A mended file differs from the one on disk from the start.
    unsavedRepair_ = damaged;
    UpdateTitle();
    statusBar()->showMessage(
        QStringLiteral("Открыт тест: %1, кодировка %2.")
            .arg(QuestionsWord(doc_.count()), doc_.encoding() == velumar::TextEncoding::Utf8
                                                  ? QStringLiteral("UTF-8")
                                                  : QStringLiteral("Windows-1251")));
    return true;
}

void EditorWindow::Select(int index)
{
    if (doc_.count() == 0) {
        current_ = -1;
        ShowCurrent();
        return;
    }
    index = std::clamp(index, 0, doc_.count() - 1);
    const QModelIndex i = model_->index(index);
    list_->setCurrentIndex(i);
    list_->scrollTo(i);
    if (current_ != index) {
        current_ = index;
    }
    ShowCurrent();
}

void EditorWindow::ShowCurrent()
{
    showing_ = true;
    const bool any = current_ >= 0 && current_ < doc_.count();
    for (QWidget* w :
         std::initializer_list<QWidget*>{text_, answers_[0], answers_[1], answers_[2], answers_[3]})
        w->setEnabled(any);
    for (QRadioButton* r : rights_)
        r->setEnabled(any);
    if (!any) {
        heading_->setText(QStringLiteral("В тесте нет вопросов: нажмите «Добавить»."));
        text_->clear();
        for (QLineEdit* a : answers_)
            a->clear();
        rightNote_->clear();
        problemsLabel_->clear();
        showing_ = false;
        if (preview_)
            preview_->ShowQuestion(nullptr, 0, 0);
        return;
    }
    const Question& q = doc_.question(current_);
    heading_->setText(QStringLiteral("Вопрос № %1 из %2").arg(current_ + 1).arg(doc_.count()));
    if (text_->toPlainText() != q.text)
        text_->setPlainText(q.text);
    for (size_t a = 0; a < 4; ++a) {
        if (answers_[a]->text() != q.answers[a])
            answers_[a]->setText(q.answers[a]);
    }
    const int right = UsableRightAnswer(q);
    rightGroup_->setExclusive(false);
    for (int a = 0; a < 4; ++a)
        rights_[static_cast<size_t>(a)]->setChecked(a + 1 == right);
    rightGroup_->setExclusive(true);
    showing_ = false;
    ShowProblems();
    if (preview_)
        preview_->ShowQuestion(&q, current_ + 1, doc_.count());
}

void EditorWindow::ShowProblems()
{
    QStringList test;
    for (const Problem& p : testProblems_)
        test.append((p.severity == Problem::Severity::Error ? QStringLiteral("Ошибка: ")
                                                            : QStringLiteral("Замечание: ")) +
                    p.text);
    testLabel_->setText(test.join(u'\n'));
    testLabel_->setVisible(!test.isEmpty());
    testLabel_->setProperty("problem", HasError(testProblems_) ? "error" : "warning");
    testLabel_->style()->unpolish(testLabel_);
    testLabel_->style()->polish(testLabel_);
    if (current_ < 0 || current_ >= doc_.count())
        return;
    const QList<Problem>& problems = model_->ProblemsOf(current_);
    Mark(text_, problems, 0);
    for (int a = 0; a < 4; ++a)
        Mark(answers_[static_cast<size_t>(a)], problems, a + 1);
    const Question& q = doc_.question(current_);
    if (UsableRightAnswer(q) != 0)
        rightNote_->clear();
    else if (q.rightAnswerLine.isEmpty())
        rightNote_->setText(QStringLiteral("Верный ответ не выбран: отметьте его."));
    else
        rightNote_->setText(QStringLiteral("В файле номер верного ответа — %1, такого ответа нет: "
                                           "отметьте верный.")
                                .arg(velumar::Quoted(q.rightAnswerLine)));
    QStringList lines;
    for (const Problem& p : problems) {
        if (p.piece != kRightPiece && !p.repeated)
            lines.append(QStringLiteral("• ") + p.text);
    }
    problemsLabel_->setText(lines.join(u'\n'));
}

void EditorWindow::Recheck(int index)
{
    model_->Changed(index, QuestionProblems(doc_.question(index), index + 1, doc_.encoding()));
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
}

void EditorWindow::RecheckAll()
{
    for (int k = 0; k < doc_.count(); ++k)
        model_->Changed(k, QuestionProblems(doc_.question(k), k + 1, doc_.encoding()));
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
    ShowProblems();
}

QList<Problem> EditorWindow::AllProblems() const
{
    QList<Problem> all = testProblems_;
    for (int k = 0; k < doc_.count(); ++k)
        all += model_->ProblemsOf(k);
    return all;
}

void EditorWindow::UpdateTitle()
{
    const QString name =
        path_.isEmpty() ? QStringLiteral("Новый тест") : QFileInfo(path_).fileName();
    setWindowTitle(QStringLiteral("%1[*] — %2").arg(name, kEditorName));
    setWindowModified(!undo_.isClean() || unsavedRepair_);
    const bool utf8 = doc_.encoding() == velumar::TextEncoding::Utf8;
    utf8Action_->setChecked(utf8);
    cp1251Action_->setChecked(!utf8);
}

void EditorWindow::Typed(int piece, const QString& text)
{
    if (showing_ || current_ < 0 || PieceText(doc_.question(current_), piece) == text)
        return;
    undo_.push(new PieceCommand(this, current_, piece, text));
}

void EditorWindow::ApplyPiece(int index, int piece, const QString& text)
{
    doc_.SetPiece(index, piece, text);
    Recheck(index);
    if (index != current_)
        Select(index);
    else
        ShowCurrent();
    UpdateTitle();
}

void EditorWindow::ApplyInsert(int index, const Draft& draft)
{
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
    doc_.Remove(index);
    model_->Removed(index);
    for (int k = index; k < doc_.count(); ++k)
        Recheck(k);
    testProblems_ = TestProblems(doc_.AsTest(QString()).questions);
    current_ = -1;
    Select(std::min(index, doc_.count() - 1));
    UpdateTitle();
}

void EditorWindow::ApplyMove(int from, int to)
{
    doc_.Move(from, to);
    model_->Moved(from, to);
    for (int k = std::min(from, to); k <= std::max(from, to); ++k)
        Recheck(k);
    current_ = -1;
    Select(to);
    UpdateTitle();
}

void EditorWindow::ApplyEncoding(velumar::TextEncoding encoding)
{
    doc_.SetEncoding(encoding);
    RecheckAll();
    ShowCurrent();
    UpdateTitle();
}

void EditorWindow::AddQuestion()
{
    const int at = current_ < 0 ? doc_.count() : current_ + 1;
    undo_.push(
        new InsertCommand(this, at, {Draft{Question{}, nullptr}}, QStringLiteral("новый вопрос")));
    text_->setFocus();
}

void EditorWindow::DuplicateQuestion()
{
    if (current_ < 0)
        return;
    undo_.push(new InsertCommand(this, current_ + 1, {doc_.draft(current_)},
                                 QStringLiteral("копия вопроса")));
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
    if (current_ < 0 || to < 0 || to >= doc_.count())
        return;
    undo_.push(new MoveCommand(this, current_, to));
}

void EditorWindow::Find(bool next)
{
    const QString what = findEdit_->text().trimmed();
    if (what.isEmpty() || doc_.count() == 0)
        return;
    const int n = doc_.count();
    const int start = current_ < 0 ? 0 : current_ + (next ? 1 : 0);
    for (int step = 0; step < n; ++step) {
        const int k = (start + step) % n;
        const Question& q = doc_.question(k);
        bool found = q.text.contains(what, Qt::CaseInsensitive);
        for (const QString& a : q.answers)
            found = found || a.contains(what, Qt::CaseInsensitive);
        if (found) {
            Select(k);
            statusBar()->showMessage(QStringLiteral("Найдено в вопросе № %1.").arg(k + 1), 4000);
            return;
        }
    }
    statusBar()->showMessage(QStringLiteral("%1 не найдено.").arg(velumar::Quoted(what)), 4000);
}

void EditorWindow::Focus(int index, int piece)
{
    Select(index);
    if (piece == 0)
        text_->setFocus();
    else if (piece >= 1 && piece <= 4)
        answers_[static_cast<size_t>(piece - 1)]->setFocus();
}

QString EditorWindow::StartFolder() const
{
    if (!path_.isEmpty())
        return QFileInfo(path_).absolutePath();
    if (!classFolder_.isEmpty() && QFileInfo(classFolder_).isDir())
        return classFolder_;
    return QDir::homePath();
}

bool EditorWindow::Save(const QString& target)
{
    QString path = target.isEmpty() ? path_ : target;
    if (path.isEmpty()) {
        SaveAsAsked();
        return !undo_.isClean() ? false : !path_.isEmpty();
    }
    const QString name = QFileInfo(path).fileName();
    if (!velumar::IsTestFileName(name)) {
        Say(QStringLiteral("Неподходящее имя"),
            QStringLiteral("В имени теста %1 есть точка, а программа ученика показывает в "
                           "списке только файлы без точки в имени. Назовите тест без точки, "
                           "например «История 7а».")
                .arg(velumar::Quoted(name)),
            true);
        return false;
    }
    Encoded e = doc_.Encode();
    const bool mayBeUtf8 = doc_.encoding() == velumar::TextEncoding::Windows1251 &&
                           (e.fault.kind == EncodeFault::Kind::NotInCodePage ||
                            e.fault.kind == EncodeFault::Kind::Misread);
    if (mayBeUtf8) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Сохранить в UTF-8?"),
                        e.fault.message + QStringLiteral("\n\nСохранить тест в кодировке UTF-8?"),
                        QMessageBox::NoButton, this);
        QPushButton* yes =
            box.addButton(QStringLiteral("Сохранить в UTF-8"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Не сохранять"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() != yes) {
            if (e.fault.question > 0)
                Focus(e.fault.question - 1, e.fault.piece);
            return false;
        }
        undo_.push(new EncodingCommand(this, velumar::TextEncoding::Utf8));
        e = doc_.Encode();
    }
    if (e.fault.kind == EncodeFault::Kind::LineBreak ||
        e.fault.kind == EncodeFault::Kind::Misread ||
        e.fault.kind == EncodeFault::Kind::NotInCodePage) {
        Say(QStringLiteral("Тест не сохранён"), e.fault.message, true);
        if (e.fault.question > 0)
            Focus(e.fault.question - 1, e.fault.piece);
        return false;
    }
    if (e.fault.kind == EncodeFault::Kind::Refused) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ученик не сможет открыть тест"),
                        QStringLiteral("Программа ученика не откроет этот тест:\n%1\n\n"
                                       "Сохранить его всё равно, чтобы дописать позже?")
                            .arg(e.fault.message),
                        QMessageBox::NoButton, this);
        QPushButton* anyway =
            box.addButton(QStringLiteral("Сохранить всё равно"), QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::RejectRole);
        box.setDefaultButton(no);
        box.exec();
        if (box.clickedButton() != anyway)
            return false;
    }
    if (const QString why = WriteWhole(path, e.bytes); !why.isEmpty()) {
        Say(QStringLiteral("Тест не сохранён"), why, true);
        return false;
    }
    path_ = QFileInfo(path).absoluteFilePath();
    undo_.setClean();
    unsavedRepair_ = false;
    UpdateTitle();
    QString note = QStringLiteral("Сохранено: %1, %2.").arg(path_, QuestionsWord(doc_.count()));
    for (const Problem& p : testProblems_)
        note += u' ' + p.text;
    statusBar()->showMessage(note);
    return true;
}

void EditorWindow::SaveAsAsked()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить тест"), StartFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя теста (без точки):"));
    if (!path_.isEmpty())
        dialog.selectFile(QFileInfo(path_).fileName());
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString chosen = dialog.selectedFiles().first();
        if (velumar::IsTestFileName(QFileInfo(chosen).fileName())) {
            Save(chosen);
            return;
        }
        Save(chosen);  // says why the name does not do
    }
}

bool EditorWindow::MaySetAside()
{
    if (undo_.isClean() && !unsavedRepair_)
        return true;
    QMessageBox box(QMessageBox::Question, kEditorName,
                    QStringLiteral("В тесте %1 есть несохранённые изменения. Сохранить их?")
                        .arg(velumar::Quoted(path_.isEmpty() ? QStringLiteral("Новый тест")
                                                             : QFileInfo(path_).fileName())),
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* drop = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return Save() && undo_.isClean();
    return box.clickedButton() == drop;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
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
    if (!MaySetAside())
        return;
    QFileDialog dialog(this, QStringLiteral("Открыть тест"), StartFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        OpenFile(dialog.selectedFiles().first());
}

void EditorWindow::Import(const QString& path)
{
    const velumar::TestFileBytes file = velumar::ReadTestFileBytes(path);
    if (file.error) {
        Say(QStringLiteral("Вопросы не импортированы"), file.error.message, true);
        return;
    }
    QString error;
    Imported in = ReadQuestions(FormatForReading(path, file.bytes), path, file.bytes, &error);
    if (!error.isEmpty()) {
        Say(QStringLiteral("Вопросы не импортированы"),
            QStringLiteral("%1: %2.").arg(QFileInfo(path).fileName(), error), true);
        return;
    }
    std::vector<Draft> drafts;
    for (Question& q : in.questions)
        drafts.push_back(Draft{std::move(q), nullptr});
    // A new test's single empty question gives way to what comes in.
    const bool replaceBlank = doc_.count() == 1 && undo_.count() == 0 && path_.isEmpty();
    if (!drafts.empty()) {
        undo_.beginMacro(QStringLiteral("импорт вопросов"));
        if (replaceBlank)
            undo_.push(new RemoveCommand(this, 0));
        undo_.push(new InsertCommand(this, doc_.count(), std::move(drafts),
                                     QStringLiteral("импорт вопросов")));
        undo_.endMacro();
    }
    QString text = QStringLiteral("Из файла %1 добавлено: %2.")
                       .arg(velumar::Quoted(QFileInfo(path).fileName()),
                            QuestionsWord(static_cast<qsizetype>(in.questions.size())));
    if (!in.refused.isEmpty()) {
        text += QStringLiteral(
                    "\n\nПропущено: %1 — в тесте у вопроса четыре ответа и один "
                    "верный:\n%2")
                    .arg(QuestionsWord(in.refused.size()), RefusalList(in.refused));
    }
    for (const QString& note : in.notes)
        text += QStringLiteral("\n\nЗаметьте: %1.").arg(note);
    Say(QStringLiteral("Импорт вопросов"), text, !in.refused.isEmpty());
}

void EditorWindow::ImportAsked()
{
    QFileDialog dialog(this, QStringLiteral("Импорт вопросов"), StartFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Вопросы (*.txt *.gift *.csv *.xlsx)"), QStringLiteral("Все файлы (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Import(dialog.selectedFiles().first());
}

void EditorWindow::Export(const QString& path, bool withAnswers)
{
    const std::vector<Question> questions = doc_.AsTest(QString()).questions;
    const Format f = FormatForWriting(path);
    QString why;
    QList<Refusal> refused;
    if (f == Format::Pdf) {
        why = WritePrintout(questions,
                            path_.isEmpty() ? QStringLiteral("Тест") : QFileInfo(path_).fileName(),
                            withAnswers, path);
    } else if (f == Format::Aiken || f == Format::Gift || f == Format::Csv) {
        const Exported x = f == Format::Aiken  ? WriteAiken(questions)
                           : f == Format::Gift ? WriteGift(questions)
                                               : WriteCsv(questions);
        refused = x.refused;
        why = WriteWhole(path, x.bytes);
    } else {
        why = QStringLiteral("По имени %1 не понять формат: нужно .txt, .gift, .csv или .pdf.")
                  .arg(velumar::Quoted(QFileInfo(path).fileName()));
    }
    if (!why.isEmpty()) {
        Say(QStringLiteral("Экспорт не выполнен"), why, true);
        return;
    }
    if (!refused.isEmpty()) {
        Say(QStringLiteral("Экспорт"),
            QStringLiteral("Записано в %1, но пропущено: %2:\n%3")
                .arg(velumar::Quoted(QFileInfo(path).fileName()), QuestionsWord(refused.size()),
                     RefusalList(refused)),
            true);
    } else {
        statusBar()->showMessage(QStringLiteral("Записано: %1.").arg(path), 6000);
    }
}

void EditorWindow::ExportAsked(int format)
{
    static const char* const suffixes[] = {"txt", "gift", "csv", "pdf", "pdf"};
    const QString suffix = QString::fromLatin1(suffixes[format]);
    const QString base = path_.isEmpty() ? QStringLiteral("Тест") : QFileInfo(path_).fileName();
    QFileDialog dialog(
        this, QStringLiteral("Экспорт"),
        QDir(QDir::homePath())
            .filePath(base + (format == 4 ? QStringLiteral(" (ответы)") : QString()) + u'.' +
                      suffix));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Export(dialog.selectedFiles().first(), format == 4);
}

void EditorWindow::ShowPreview(bool on)
{
    if (on && !preview_) {
        preview_ = new PreviewWindow(this);
        connect(preview_, &PreviewWindow::closed, this,
                [this] { previewAction_->setChecked(false); });
    }
    if (!preview_)
        return;
    if (previewAction_->isChecked() != on)
        previewAction_->setChecked(on);
    if (on) {
        ShowCurrent();
        if (!preview_->isVisible()) {
            // Beside the editor when the screen has room, so that both stay in sight.
            const QRect screen = this->screen()->availableGeometry();
            const QSize size = preview_->size();
            const int x = std::min(frameGeometry().right() + 8, screen.right() - size.width());
            preview_->move(std::max(x, screen.left()), std::max(y(), screen.top()));
        }
        preview_->show();
        preview_->raise();
    } else {
        preview_->hide();
    }
}

}  // namespace editor
