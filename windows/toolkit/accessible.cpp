#include "accessible.h"

#include "label.h"
#include "shape.h"
#include "window.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace velumar::toolkit {

namespace {

// A label is asked what it is each time: it may have become a button after
// a screen reader first met it.
class LabelInterface final : public QAccessibleWidget {
public:
    explicit LabelInterface(Label* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        return label()->IsButton() ? QAccessible::Button : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        // Named for what it shows: Qt would name a label without a name of
        // its own after the frame around it.
        if (t == QAccessible::Name) {
            return label()->accessibleName().isEmpty() ? label()->text()
                                                       : label()->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return label()->IsButton() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            label()->Press();
    }

private:
    Label* label() const { return static_cast<Label*>(object()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    // A window of the program is a frame to a screen reader, not a filler.
    if (auto* window = qobject_cast<Window*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (className == QLatin1String("velumar::toolkit::Label"))
        return new LabelInterface(static_cast<Label*>(object));
    if (className == QLatin1String("velumar::toolkit::Shape") ||
        className == QLatin1String("QSvgWidget"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void SetDescribed(QWidget* widget, const QString& description)
{
    // Each change is an event a screen reader hears.
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

void Announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace velumar::toolkit
