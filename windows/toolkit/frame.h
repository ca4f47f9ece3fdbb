// A frame whose border runs through its caption.
#pragma once

#include <QGroupBox>

namespace velumar::toolkit {

// A frame with a caption whose etched border runs through the middle of the
// caption line. The layouts place controls just under the caption; a style's
// own group box puts its border lower, across them.
class Frame : public QGroupBox {
public:
    // The font comes before the caption, which is measured in it at once.
    Frame(const QString& caption, const QFont& font, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velumar::toolkit
