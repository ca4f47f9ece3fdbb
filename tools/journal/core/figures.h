// A test's figures in sentences a teacher reads.
#pragma once

#include "stats.h"

#include <QStringList>

namespace velumar::journal {

// "Результатов: 24", "Средний процент: 63,5", ... or why there are none yet.
QStringList SummaryLines(const TestStats& stats, const Options& options = {});

// `text` in at most `limit` characters: cut after a whole word and ended with
// "…" when longer.
QString Abridged(const QString& text, int limit);

}  // namespace velumar::journal
