/*
 * Turns a QuestionView into one plain string and shows it in a scrollable box that cannot be
 * edited. The constructor builds the box and fills it through ShowQuestion, which replaces the
 * whole text, so an open reader can move on to another question.
 */
#include "questionreader.h"

#include "toolkit/fonts.h"
#include "toolkit/twips.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velumar {

using namespace toolkit;

QuestionReader::QuestionReader(const QuestionView& view)
    : Window({.caption = QStringLiteral("Весь вопрос"),
              .border = Border::FixedSingle,
              .boxes = Boxes::CloseOnly,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(9000, 6840),
              .movable = false})
{
    setObjectName(QStringLiteral("QuestionReader"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setGeometry(Twips(120, 120, 8760, 6000));
    text_->setFont(Font(12));
    // Must follow setReadOnly, which sets the interaction flags itself and would drop the keyboard
    // one.
    text_->setReadOnly(true);
    // The arrows and page keys move through the text, as the mouse wheel does.
    text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text_->setTabChangesFocus(true);
    AddCloseButton(QStringLiteral("Закрыть"), Twips(3900, 6240, 1215, 435))->setFont(Font(9.75));
    ShowQuestion(view);
    // With the focus here the arrow keys scroll at once, without a click first.
    text_->setFocus();
}

void QuestionReader::ShowQuestion(const QuestionView& view)
{
    // The question goes in last: a "%1" inside it would be replaced by any later arg().
    QString text = QStringLiteral("Вопрос № %1 из %2\n\n%3\n")
                       .arg(view.position)
                       .arg(view.total)
                       .arg(view.text);
    // Answers are numbered from 1, so index 0 gives "1. "; an empty list leaves just the question.
    for (size_t i = 0; i < view.answers.size(); ++i)
        text += QStringLiteral("\n%1. %2\n").arg(i + 1).arg(view.answers[i]);
    text_->setPlainText(text);
    text_->setAccessibleName(QStringLiteral("Вопрос № %1 и ответы").arg(view.position));
}

QString QuestionReader::Text() const
{
    return text_->toPlainText();
}

void QuestionReader::keyPressEvent(QKeyEvent* event)
{
    // Escape and F2 again close it, as they do a message box.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_F2) &&
        event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    Window::keyPressEvent(event);
}

}  // namespace velumar
