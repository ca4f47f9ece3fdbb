/*
 * Builds the single test state on first use and reads from it; an answer slot outside 0 to 100
 * throws.
 */
#include "teststate.h"

namespace Модуль1 {

TestState& State()
{
    static TestState state;
    return state;
}

QString ClockText(const TestState& s)
{
    return QString::number(s.Minutes) + u'.' + QString::number(s.Seconds);
}

std::array<QString, 4> AnswersOf(const TestState& s, int k)
{
    return {s.AnswerText1.at(k), s.AnswerText2.at(k), s.AnswerText3.at(k), s.AnswerText4.at(k)};
}

}  // namespace Модуль1
