#include "questiontexts.h"

#include "toolkit/fonts.h"
#include "toolkit/twips.h"

#include <array>

namespace velumar {

using namespace toolkit;

namespace {

// In twips inside the answers' frame: left, top, width, height.
constexpr std::array<std::array<int, 4>, 4> kAnswerTwips = {{
    {360, 600, 11115, 435},
    {480, 1560, 10935, 375},
    {480, 2520, 10935, 375},
    {360, 3600, 11055, 375},
}};

}  // namespace

TextBox TextPlace::Box() const
{
    // As the labels lay them out: centred, from the top, no margin.
    return {QRectF(QPointF(0, 0), QSizeF(rect.size())), Qt::AlignHCenter | Qt::AlignTop, false};
}

TextPlace QuestionPlace()
{
    return {Twips(120, 120, 12375, 2655), Font(18, true)};
}

TextPlace AnswerPlace(int index)
{
    const std::array<int, 4>& t = kAnswerTwips.at(static_cast<size_t>(index));
    return {Twips(t[0], t[1], t[2], t[3]), Font(13.5)};
}

WholeText FitInTestWindow(const QString& text, int answer)
{
    const TextPlace place = answer < 0 ? QuestionPlace() : AnswerPlace(answer);
    const TextBox box = place.Box();
    const TextFit fit = FitText(text, place.font, kSmallestQuestionText, box, nullptr);
    if (fit.whole)
        return {true, static_cast<int>(text.size())};
    return {false, WholeStart(text, fit.font, box, nullptr)};
}

}  // namespace velumar
