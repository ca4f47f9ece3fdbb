/*
 * Shows one question in editable fields and reports the user's changes as signals, leaving the
 * document alone. ShowQuestion fills the fields with showing_ raised, so that filling them is not
 * reported back as editing. Pieces are numbered alike throughout: 0 is the question's text, 1 to 4
 * the answers and kRightPiece the right mark; typed, Mark and FocusPiece all go by these numbers.
 * The event filter keeps undo with the actions given to UseUndo.
 */
#include "questionpane.h"

#include "document.h"
#include "russian.h"

#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>

namespace editor {

namespace {

// Enter goes on to the next field: a text of the test never holds a line break.
class QuestionTextEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Key_Enter is the one on the keypad. Shift+Enter moves on too; only with Ctrl held does
        // the key reach the base class.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            !(e->modifiers() & Qt::ControlModifier)) {
            focusNextChild();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// Gathers the problems of one piece into the field's tooltip and colours the field by the worst of
// them. With none, both the level and the tooltip become empty, which clears an earlier mark.
void Mark(QWidget* field, const QList<Problem>& problems, int piece)
{
    const char* level = "";
    QStringList tips;
    for (const Problem& p : problems) {
        if (p.piece != piece)
            continue;
        tips.append(p.text);
        // An error wins in either order: a warning after it finds level already set and keeps it.
        level = p.severity == Problem::Severity::Error ? "error" : *level ? level : "warning";
    }
    // The style sheet's [problem=...] rules are matched when a widget is polished, so a new value
    // shows only after polishing again. An unchanged level skips that work.
    if (field->property("problem").toString() != QLatin1String(level)) {
        field->setProperty("problem", QLatin1String(level));
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
    field->setToolTip(tips.join(u'\n'));
}

}  // namespace

QuestionPane::QuestionPane(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* pane = new QWidget;
    pane->setStyleSheet(
        QStringLiteral("[problem=\"error\"] { background: #ffd6d6; }"
                       "[problem=\"warning\"] { background: #fff3c4; }"));
    auto* layout = new QVBoxLayout(pane);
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
    // Undo is the window's, over the whole test, never the field's own.
    text_->setUndoRedoEnabled(false);
    text_->installEventFilter(this);
    const QFontMetrics fm(text_->font());
    // Between three and six lines high: with a line spacing of 16 that is 60 to 108 pixels.
    text_->setMinimumHeight(fm.lineSpacing() * 3 + 12);
    text_->setMaximumHeight(fm.lineSpacing() * 6 + 12);
    textCaption->setBuddy(text_);
    layout->addWidget(textCaption);
    layout->addWidget(text_);
    // textChanged is also sent when the program sets the text, hence the check of showing_. The
    // answers below need none, since textEdited comes only from the user's editing.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_)
            emit typed(0, text_->toPlainText());
    });

    auto* box = new QGroupBox(QStringLiteral("Ответы (верный: отметьте или Ctrl+1…Ctrl+4)"), pane);
    auto* grid = new QGridLayout(box);
    rightGroup_ = new QButtonGroup(this);
    for (int a = 0; a < 4; ++a) {
        const size_t i = static_cast<size_t>(a);
        auto* caption = new QLabel(QStringLiteral("&%1.").arg(a + 1), box);
        answers_[i] = new QLineEdit(box);
        QLineEdit* edit = answers_[i];
        edit->setObjectName(QStringLiteral("answer%1").arg(a + 1));
        edit->setAccessibleName(QStringLiteral("Ответ %1").arg(a + 1));
        edit->installEventFilter(this);
        caption->setBuddy(edit);
        auto* radio = new QRadioButton(QStringLiteral("верный"), box);
        radio->setObjectName(QStringLiteral("right%1").arg(a + 1));
        radio->setAccessibleName(QStringLiteral("Ответ %1 верный").arg(a + 1));
        rights_[i] = radio;
        // The button's id is the answer's number from 1, so idToggled can pass it straight on as
        // the right answer.
        rightGroup_->addButton(radio, a + 1);
        grid->addWidget(caption, a, 0);
        grid->addWidget(edit, a, 1);
        grid->addWidget(radio, a, 2);
        connect(edit, &QLineEdit::textEdited, this,
                [this, a](const QString& t) { emit typed(a + 1, t); });
        // Enter walks down the answers and from the fourth goes to the right mark.
        connect(edit, &QLineEdit::returnPressed, this, [this, a] {
            if (a < 3)
                answers_[static_cast<size_t>(a + 1)]->setFocus();
            else
                FocusPiece(kRightPiece);
        });
    }
    grid->setColumnStretch(1, 1);
    // Arrow keys move the mark as a click does.
    connect(rightGroup_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // A change of mark toggles two buttons, and only the one switched on counts. right_ is not
        // set here: it keeps the answer last shown until ShowQuestion is called again.
        if (on && !showing_ && id != right_)
            emit rightChosen(id);
    });
    layout->addWidget(box);
    rightNote_ = new QLabel(pane);
    rightNote_->setObjectName(QStringLiteral("rightNote"));
    rightNote_->setWordWrap(true);
    layout->addWidget(rightNote_);
    problems_ = new QLabel(pane);
    problems_->setObjectName(QStringLiteral("problems"));
    problems_->setWordWrap(true);
    problems_->setTextFormat(Qt::PlainText);
    layout->addWidget(problems_);
    // Below the fields, so that its coming and going moves none of them.
    testProblems_ = new QLabel(pane);
    testProblems_->setObjectName(QStringLiteral("testProblems"));
    testProblems_->setWordWrap(true);
    layout->addWidget(testProblems_);
    layout->addStretch(1);
    setWidget(pane);
}

// Both actions are needed for the shared menu; until they are given, the event filter leaves
// context menus to the fields.
void QuestionPane::UseUndo(QAction* undo, QAction* redo)
{
    undo_ = undo;
    redo_ = redo;
}

bool QuestionPane::eventFilter(QObject* watched, QEvent* event)
{
    // The field's own «Отменить» would undo its text alone, out of step with
    // the test: the menu is the window's undo and the field's editing.
    if (event->type() == QEvent::ContextMenu && undo_ && redo_) {
        // At most one of the casts succeeds, and the menu's entries use whichever pointer is not
        // null.
        auto* line = qobject_cast<QLineEdit*>(watched);
        auto* plain = qobject_cast<QPlainTextEdit*>(watched);
        if (line || plain) {
            const bool selected =
                line ? line->hasSelectedText() : plain->textCursor().hasSelection();
            auto* menu = new QMenu(static_cast<QWidget*>(watched));
            // popup returns at once, so the menu has to delete itself when it closes. The undo and
            // redo actions are not owned by it and stay.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addActions({undo_, redo_});
            menu->addSeparator();
            const auto add = [&](const QString& text, bool enabled, auto&& does) {
                menu->addAction(text, does)->setEnabled(enabled);
            };
            // The pointers are captured by value, because the entry is chosen after this function
            // has returned.
            add(QStringLiteral("Вырезать"), selected,
                [line, plain] { line ? line->cut() : plain->cut(); });
            add(QStringLiteral("Копировать"), selected,
                [line, plain] { line ? line->copy() : plain->copy(); });
            add(QStringLiteral("Вставить"), true,
                [line, plain] { line ? line->paste() : plain->paste(); });
            menu->addSeparator();
            add(QStringLiteral("Выделить всё"), true,
                [line, plain] { line ? line->selectAll() : plain->selectAll(); });
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    // A field would take Ctrl+Z for its own undo and leave the test as it was.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            // Returning true keeps the event from the field, which would accept it; left ignored,
            // the key goes on to the shortcut instead.
            event->ignore();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void QuestionPane::ShowQuestion(const velumar::Question* q, int position, int total,
                                const QList<Problem>& problems)
{
    // Must be lowered again on each way out, the early return for a null question included, or
    // later typing in the question's text would go unreported.
    showing_ = true;
    for (QWidget* w :
         std::initializer_list<QWidget*>{text_, answers_[0], answers_[1], answers_[2], answers_[3]})
        w->setEnabled(q != nullptr);
    for (QRadioButton* r : rights_)
        r->setEnabled(q != nullptr);
    if (!q) {
        heading_->setText(QStringLiteral("В тесте нет вопросов: нажмите «Добавить»."));
        text_->clear();
        for (QLineEdit* a : answers_)
            a->clear();
        rightNote_->clear();
        problems_->clear();
        right_ = 0;
        showing_ = false;
        return;
    }
    heading_->setText(QStringLiteral("Вопрос № %1 из %2").arg(position).arg(total));
    // Setting the text moves the cursor, so a field that already holds the right text is left
    // alone and the user can type on in the middle of it.
    if (text_->toPlainText() != q->text)
        text_->setPlainText(q->text);
    for (size_t a = 0; a < 4; ++a) {
        if (answers_[a]->text() != q->answers[a])
            answers_[a]->setText(q->answers[a]);
    }
    right_ = UsableRightAnswer(*q);
    // An exclusive group refuses to uncheck its checked button, so it is loosened for the time of
    // the loop. Otherwise a question with no right answer, right_ being 0, would keep the mark of
    // the one before.
    rightGroup_->setExclusive(false);
    for (int a = 0; a < 4; ++a)
        rights_[static_cast<size_t>(a)]->setChecked(a + 1 == right_);
    rightGroup_->setExclusive(true);

    Mark(text_, problems, 0);
    for (int a = 0; a < 4; ++a)
        Mark(answers_[static_cast<size_t>(a)], problems, a + 1);
    // Tells apart a right answer that is missing from one whose line was read but names no answer;
    // the latter is quoted so that the user sees what stood there.
    if (right_ != 0)
        rightNote_->clear();
    else if (q->rightAnswerLine.isEmpty())
        rightNote_->setText(QStringLiteral("Верный ответ не выбран: отметьте его."));
    else
        rightNote_->setText(QStringLiteral("В файле номер верного ответа — %1, такого ответа нет: "
                                           "отметьте верный.")
                                .arg(velumar::Quoted(q->rightAnswerLine)));
    QStringList lines;
    for (const Problem& p : problems) {
        // Trouble with the right answer is already told in rightNote_, and repeated problems are
        // left out of this list. Those of a field still reach its tooltip, since Mark does not
        // look at repeated.
        if (p.piece != kRightPiece && !p.repeated)
            lines.append(QStringLiteral("• ") + p.text);
    }
    problems_->setText(lines.join(u'\n'));
    showing_ = false;
}

void QuestionPane::ShowTestProblems(const QList<Problem>& problems)
{
    QStringList lines;
    for (const Problem& p : problems)
        lines.append((p.severity == Problem::Severity::Error ? QStringLiteral("Ошибка: ")
                                                             : QStringLiteral("Замечание: ")) +
                     p.text);
    testProblems_->setText(lines.join(u'\n'));
    testProblems_->setVisible(!lines.isEmpty());
    // The label has one colour for the whole list, so a single error makes all of it an error. It
    // is polished again for the new value to show.
    testProblems_->setProperty("problem", HasError(problems) ? "error" : "warning");
    testProblems_->style()->unpolish(testProblems_);
    testProblems_->style()->polish(testProblems_);
}

void QuestionPane::FocusPiece(int piece)
{
    if (piece == 0)
        text_->setFocus();
    else if (piece >= 1 && piece <= 4)
        answers_[static_cast<size_t>(piece - 1)]->setFocus();
    else if (piece == kRightPiece)
        rights_[static_cast<size_t>(std::max(right_, 1) - 1)]->setFocus();
}

}  // namespace editor
