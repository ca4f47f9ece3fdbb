/*
 * Builds the data tests run on: scripted random values, and test files whose text goes through
 * Cp1251, which throws on characters Windows-1251 lacks.
 */
#include "fakes.h"

#include "textcodec.h"

namespace fakes {

std::vector<float> ReverseOrder(int n)
{
    std::vector<float> values;
    // The half keeps values off the interval edges: for n = 4 they are 0.875, 0.625, 0.375 and
    // 0.125, which times 4 truncate to 3, 2, 1, 0.
    for (int i = 0; i < n; ++i)
        values.push_back((static_cast<float>(n - 1 - i) + 0.5f) / static_cast<float>(n));
    return values;
}

QByteArray Cp1251(const QString& text)
{
    QByteArray out;
    if (!velumar::EncodeWindows1251(text, &out))
        throw std::runtime_error("fixture text not in Windows-1251");
    return out;
}

QByteArray MakeTest(const std::vector<QString>& rights, const char* eol)
{
    QString text;
    int k = 0;
    for (const QString& right : rights) {
        ++k;
        text += QStringLiteral("Вопрос %1?").arg(k) + QLatin1String(eol);
        for (int a = 1; a <= 4; ++a)
            text += QStringLiteral("Ответ %1.%2").arg(k).arg(a) + QLatin1String(eol);
        text += right + QLatin1String(eol);
    }
    return Cp1251(text);
}

std::vector<QString> Rights(int n)
{
    std::vector<QString> r;
    for (int k = 0; k < n; ++k)
        r.push_back(QString::number(k % 4 + 1));
    return r;
}

}  // namespace fakes
