#include "accessible.h"

#include "label.h"
#include "shape.h"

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
        QString said = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && said.isEmpty())
            said = label()->text();
        return said;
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

void Announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace velumar::toolkit
