// The running test window: start-up, one question on screen, an answer click.
#pragma once

#include "interfaces.h"
#include "teststate.h"

namespace Модуль1 {

// Start-up of the test window: progress bars, position 1, first question, minutes 0.
void TestWindowStartUp(TestState& s, TestView& view);

// Puts bank slot k on screen.
void ShowQuestion(const TestState& s, TestView& view, int k);

enum class AfterAnswer { NextQuestion, Finished };

// Click on answer label i (0..3). Counts it when right, then shows the next
// question or runs the finish. After Finished the view may be gone.
AfterAnswer AnswerClick(TestState& s, TestView& view, Ui& ui, int i);

// The questions-left flash: questions after the one on screen.
QString QuestionsLeftText(const TestState& s);

}  // namespace Модуль1
