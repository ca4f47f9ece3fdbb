// Small helpers for Russian texts.
#pragma once

#include <QString>

namespace velumar {

// The word form for `n`: one ("1 строка"), few ("3 строки"), many ("5 строк").
QString Plural(long long n, const QString& one, const QString& few, const QString& many);

// The count and its word: "3 вопроса".
QString Counted(long long n, const QString& one, const QString& few, const QString& many);

// «text»
QString Quoted(const QString& text);

}  // namespace velumar
