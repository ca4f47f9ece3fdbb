// A test's figures in sentences a teacher reads.
#pragma once

#include "classroom.h"
#include "stats.h"

#include <QStringList>

namespace velumar::journal {

// "Результатов: 24", "Средний процент: 63,5", ... or why there are none yet.
QStringList SummaryLines(const TestStats& stats, const Options& options = {});

// The classes a window shows, for its title: their names, each once, but for
// the program's own folder `ownFolder`, whose name ("velumar") is no class's.
QString TitleOf(const std::vector<FolderReport>& classes, const QString& ownFolder);

// `text` in at most `limit` characters: cut after a whole word and ended with
// "…" when longer.
QString Abridged(const QString& text, int limit);

}  // namespace velumar::journal
