/*
 * Lays out the question list over a grid of buttons and turns each click into a signal. The pane
 * changes neither the model nor the selection on a click; whoever is connected to the signals acts
 * on them.
 */
#include "questionlistpane.h"

#include "questionlistmodel.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <functional>

namespace editor {

QuestionListPane::QuestionListPane(QuestionListModel* model, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 0, 6);
    auto* caption = new QLabel(QStringLiteral("&Вопросы"), this);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("questionList"));
    view_->setAccessibleName(QStringLiteral("Вопросы теста"));
    caption->setBuddy(view_);
    view_->setModel(model);
    // Rows can be dragged only within this list; the drop itself is handed to the model.
    view_->setDragDropMode(QAbstractItemView::InternalMove);
    view_->setDefaultDropAction(Qt::MoveAction);
    view_->setDropIndicatorShown(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row for all, which holds only while every row has the same height.
    view_->setUniformItemSizes(true);
    view_->setIconSize(QSize(16, 16));
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(caption);
    layout->addWidget(view_, 1);
    auto* buttons = new QGridLayout;
    const struct {
        const char* name;
        QString text;
        int row, column;
        std::function<void()> ask;
    } table[] = {
        {"addButton", QStringLiteral("Добавить"), 0, 0, [this] { emit addAsked(); }},
        {"duplicateButton", QStringLiteral("Копия"), 0, 1, [this] { emit duplicateAsked(); }},
        {"deleteButton", QStringLiteral("Удалить"), 0, 2, [this] { emit deleteAsked(); }},
        {"upButton", QStringLiteral("Выше"), 1, 0, [this] { emit moveAsked(-1); }},
        {"downButton", QStringLiteral("Ниже"), 1, 1, [this] { emit moveAsked(1); }},
    };
    for (const auto& b : table) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::fromLatin1(b.name));
        // connect keeps its own copy of the function, so the table may go when the constructor
        // ends.
        connect(button, &QPushButton::clicked, this, b.ask);
        buttons->addWidget(button, b.row, b.column);
    }
    layout->addLayout(buttons);
}

}  // namespace editor
