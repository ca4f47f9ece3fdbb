/*
 * Fits Russian nouns to counts and puts texts in quotation marks.
 */
#include "russian.h"

namespace velumar {

QString Plural(long long n, const QString& one, const QString& few, const QString& many)
{
    const long long tens = n % 100, ones = n % 10;
    // Tested before the last digit: 12 takes many although it ends in 2, while 22 takes few.
    if (tens >= 11 && tens <= 14)
        return many;
    if (ones == 1)
        return one;
    if (ones >= 2 && ones <= 4)
        return few;
    return many;
}

QString Counted(long long n, const QString& one, const QString& few, const QString& many)
{
    return QString::number(n) + u' ' + Plural(n, one, few, many);
}

QString Quoted(const QString& text)
{
    return u'«' + text + u'»';
}

}  // namespace velumar
