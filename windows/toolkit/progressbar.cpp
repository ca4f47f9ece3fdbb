/*
 * Keeps the float range and value itself and, after each change, maps them to whole steps of the
 * integer bar underneath.
 */
#include "progressbar.h"

#include <algorithm>
#include <cmath>

namespace velumar::toolkit {

namespace {
constexpr int kBarSteps = 10000;
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, kBarSteps);
    setTextVisible(false);
    Update();
}

void ProgressBar::SetMin(float value)
{
    min_ = value;
    Update();
}

void ProgressBar::SetMax(float value)
{
    max_ = value;
    Update();
}

void ProgressBar::SetValue(float value)
{
    value_ = value;
    Update();
}

void ProgressBar::Update()
{
    double share = 0;
    // An empty or reversed range leaves the bar empty and avoids dividing by zero; 25 in 0 to 100
    // gives 2500 steps.
    if (max_ > min_)
        share = std::clamp((static_cast<double>(value_) - min_) / (max_ - min_), 0.0, 1.0);
    QProgressBar::setValue(static_cast<int>(std::lround(share * kBarSteps)));
}

}  // namespace velumar::toolkit
