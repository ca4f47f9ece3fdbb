// A rounded rectangle with a solid fill.
#pragma once

#include <QColor>
#include <QWidget>

namespace velumar::toolkit {

// A rounded rectangle with a solid fill and a thin black border inside it.
// It takes no clicks: they reach what lies under it.
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(QWidget* parent, const QColor& fill);
    QColor Fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

}  // namespace velumar::toolkit
