// A test on paper: the questions and their answers as a PDF for printing,
// with the right answers marked and listed when the teacher asks.
#pragma once

#include "test.h"

#include <QString>

#include <vector>

namespace editor {

// Returns the reason in Russian when it fails, empty on success.
QString WritePrintout(const std::vector<velumar::Question>& questions, const QString& title,
                      bool withAnswers, const QString& path);

}  // namespace editor
