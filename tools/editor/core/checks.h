// What the editor tells the teacher while they type: the checker's own
// findings, and what the file format and its encoding cannot hold.
#pragma once

#include "loader.h"
#include "test.h"

#include <QList>
#include <QString>

namespace editor {

struct Problem {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Warning;
    int question = 0;       // 1-based, 0 for the whole test
    int piece = -1;         // 0 text, 1-4 answers, 5 right answer; -1 the whole question
    QString text;           // Russian, ready to show
    bool repeated = false;  // the same words as the problem before, for the other piece
};

// The problems of question k (1-based) saved in `encoding`.
QList<Problem> QuestionProblems(const velumar::Question& q, int k, velumar::TextEncoding encoding);

// The problems of the test as a whole: too few or too many questions, none
// at all, a last question the loader would drop.
QList<Problem> TestProblems(const std::vector<velumar::Question>& questions);

bool HasError(const QList<Problem>& problems);

}  // namespace editor
