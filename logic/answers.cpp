/*
 * Runs the test window over the shared TestState: start-up shows the first question, and each
 * click is scored before it leads to the next question or to FinishTest(). Positions count from 1,
 * and Order turns a position into the bank slot whose texts are used.
 */
#include "answers.h"

#include "grading.h"
#include "loader.h"

namespace Модуль1 {

void ShowQuestion(const TestState& s, TestView& view, int k)
{
    view.SetQuestion(s.QuestionText.at(k), AnswersOf(s, k));
}

void TestWindowStartUp(TestState& s, TestView& view)
{
    view.SetBarRange(TestView::Bar::Correct, 0.0f, s.QuestionCount);
    view.SetBarRange(TestView::Bar::Position, 0.0f, s.QuestionCount);
    s.Position = 1;
    view.SetBarValue(TestView::Bar::Position, 1.0f);
    ShowQuestion(s, view, s.Order.at(1));
    s.Minutes = 0;
}

AfterAnswer AnswerClick(TestState& s, TestView& view, Ui& ui, int i)
{
    if (i < 0 || i > 3 || s.Position < 1 || s.Position > s.QuestionCount)
        return AfterAnswer::NextQuestion;  // not a running test: nothing to answer
    // Labels count from 0 but stored answers from 1: label 2 becomes answer 3.
    s.ChosenAnswer = static_cast<int16_t>(i + 1);
    const int k = s.Order.at(s.Position);
    if (RightAnswerNumber(s.RightAnswerText.at(k)) == s.ChosenAnswer) {
        ++s.CorrectCount;
        view.SetBarValue(TestView::Bar::Correct, s.CorrectCount);
    }
    // Checked after the scoring, so an answer given when the minutes have reached the limit still
    // counts but is the last.
    if (s.Minutes != s.TimeLimit && s.Position != s.QuestionCount) {
        ++s.Position;
        view.SetBarValue(TestView::Bar::Position, s.Position);
        ShowQuestion(s, view, s.Order.at(s.Position));
        return AfterAnswer::NextQuestion;
    }
    FinishTest(s, ui);
    return AfterAnswer::Finished;
}

QString QuestionsLeftText(const TestState& s)
{
    // The question on screen is not counted: position 3 of 10 gives 7.
    return QString::number(s.QuestionCount - s.Position);
}

}  // namespace Модуль1
