/*
 * Cleans a typed surname and words the refusal when it cannot go into the log. Both functions walk
 * whole code points, not UTF-16 units, so a character outside the basic plane counts as one. The
 * refusal goes from the plain cases, empty and too long, to naming the first character that
 * FitsOnLogLine turns down.
 */
#include "surname.h"

#include "textcodec.h"

#include <QChar>
#include <QList>

namespace velumar {

QString NormalizeSurname(const QString& typed)
{
    QList<char32_t> kept;
    kept.reserve(typed.size());
    for (const uint c : typed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format)
            continue;
        kept.append(category == QChar::Separator_Space ? U' ' : c);
    }
    // Composing comes after the filter, so a letter and a combining mark that a soft hyphen kept
    // apart can still join, as и and U+0306 into й.
    return QString::fromUcs4(kept.constData(), kept.size())
        .normalized(QString::NormalizationForm_C);
}

QString SurnameRefusal(const QString& surname)
{
    if (surname.isEmpty())
        return QStringLiteral("Текстовое поле не должно быть пустым");
    const QList<uint> chars = surname.toUcs4();
    if (chars.size() > kMaxSurnameLength) {
        return QStringLiteral(
                   "Фамилия слишком длинная: в ней %1 знаков, а можно не больше %2. "
                   "Введите фамилию покороче.")
            .arg(chars.size())
            .arg(kMaxSurnameLength);
    }
    if (FitsOnLogLine(surname))
        return QString();
    for (const uint u : chars) {
        const char32_t c = u;
        const QString one = QString::fromUcs4(&c, 1);
        if (FitsOnLogLine(one))
            continue;
        if (QChar::category(c) == QChar::Other_Control) {
            return QStringLiteral(
                "В фамилии есть служебный знак (например, табуляция или "
                "перевод строки). Введите фамилию без него.");
        }
        // One that shows nothing of its own is named by its number.
        const bool visible = QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c);
        // A combining accent would sit on the quote marks and a zero-width sign would leave them
        // empty; the number is padded to four hex digits, as in U+0301.
        const QString shown =
            visible ? QStringLiteral("«%1»").arg(one)
                    : QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
        return QStringLiteral(
                   "В фамилии есть знак %1, которого нет в русской кодировке "
                   "Windows-1251, и его нельзя записать в журнал. Введите фамилию "
                   "русскими или латинскими буквами.")
            .arg(shown);
    }
    return QString();
}

}  // namespace velumar
