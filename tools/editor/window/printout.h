// A test on paper: the questions and their answers as a PDF for printing,
// with the right answers marked and listed when the teacher asks.
#pragma once

#include "test.h"

#include <QString>

#include <vector>

namespace editor {

// The printout as rich text: the title, a line for the pupil's name, the
// questions with numbered answers; with the answers, the right ones marked
// and a key at the end.
QString PrintoutHtml(const std::vector<velumar::Question>& questions, const QString& title,
                     bool withAnswers);

// Returns the reason in Russian when it fails, empty on success.
QString WritePrintout(const std::vector<velumar::Question>& questions, const QString& title,
                      bool withAnswers, const QString& path);

}  // namespace editor
