// A progress bar set with single-precision numbers.
#pragma once

#include <QProgressBar>

namespace velumar::toolkit {

// A progress bar set with single-precision minimum, maximum and value.
class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent);
    void SetMin(float value);
    void SetMax(float value);
    void SetValue(float value);
    float Max() const { return max_; }
    float Value() const { return value_; }

private:
    void Update();

    float min_ = 0;
    float max_ = 100;
    float value_ = 0;
};

}  // namespace velumar::toolkit
