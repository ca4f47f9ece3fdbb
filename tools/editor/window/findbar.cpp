/*
 * Searches question texts and answers for the typed phrase, going round past the end of the test.
 * Typing, Enter and the button all lead to Find, which asks the `current` callback where to start
 * and answers only by signals: found carries the index, said the message for the user.
 */
#include "findbar.h"

#include "russian.h"

#include <QLabel>
#include <QLineEdit>

namespace editor {

int FindQuestion(const TestDocument& doc, const QString& what, int start)
{
    const int n = doc.count();
    for (int step = 0; step < n && !what.isEmpty(); ++step) {
        // Each question is tried once: with 5 questions and start 3 the order is 3, 4, 0, 1, 2. A
        // start equal to the count wraps to 0.
        const int k = (std::max(start, 0) + step) % n;
        const velumar::Question& q = doc.question(k);
        bool hit = q.text.contains(what, Qt::CaseInsensitive);
        for (const QString& a : q.answers)
            hit = hit || a.contains(what, Qt::CaseInsensitive);
        if (hit)
            return k;
    }
    return -1;
}

FindBar::FindBar(const TestDocument* doc, std::function<int()> current, QWidget* parent)
    : QToolBar(QStringLiteral("Поиск"), parent), doc_(doc), current_(std::move(current))
{
    setObjectName(QStringLiteral("findBar"));
    addWidget(new QLabel(QStringLiteral("Найти: "), this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("findText"));
    edit_->setAccessibleName(QStringLiteral("Что найти"));
    addWidget(edit_);
    addAction(QStringLiteral("Далее"), this, [this] { Find(true); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { Find(true); });
    // While typing, the question shown stays found if it still holds the words.
    connect(edit_, &QLineEdit::textEdited, this, [this] { Find(false); });
}

void FindBar::Open()
{
    show();
    edit_->setFocus();
    edit_->selectAll();
}

void FindBar::Find(bool next)
{
    const QString what = edit_->text().trimmed();
    if (what.isEmpty() || doc_->count() == 0)
        return;
    const int current = current_();
    // Starting one past the current question leaves it to be tried last, so it is found again when
    // it alone matches.
    const int k = FindQuestion(*doc_, what, current < 0 ? 0 : current + (next ? 1 : 0));
    if (k < 0) {
        emit said(QStringLiteral("%1 не найдено.").arg(velumar::Quoted(what)));
        return;
    }
    emit found(k);
    emit said(QStringLiteral("Найдено в вопросе № %1.").arg(k + 1));
}

}  // namespace editor
