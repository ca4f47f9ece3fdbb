// The journal's fixed layout, shared by its writer and its reader.
#pragma once

#include "journalrecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace velumar::journal::layout {

inline constexpr char kSep = ';';
// The parser takes a line of the current version only with exactly this many fields, so this count
// and kColumns change together.
inline constexpr int kFieldCount = 19;
// Version 1 had no attempt number.
inline constexpr int kFieldCountV1 = 18;
inline const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
inline const QString kFormatTitle = QStringLiteral("Журнал результатов Велумар");
inline const QString kVersionWord = QStringLiteral("версия формата");
// The parser accepts no other endings, so rewording one makes lines already written with it count
// as damaged.
inline const QString kEndedAll = QStringLiteral("все вопросы");
inline const QString kEndedTime = QStringLiteral("время вышло");
inline const QString kEndedAbandoned = QStringLiteral("тест изменён или удалён");

// The order is the file format: the parser reads fields by their index here. The attempt stands at
// 17, just before the ending, so indexes 0 to 16 mean the same in both versions.
inline const std::array<QString, kFieldCount> kColumns = {
    QStringLiteral("Версия формата"),
    QStringLiteral("Дата и время"),
    QStringLiteral("Часовой пояс"),
    QStringLiteral("Тест"),
    QStringLiteral("Отпечаток теста (SHA-256)"),
    QStringLiteral("Компьютер"),
    QStringLiteral("Учётная запись"),
    QStringLiteral("Фамилия"),
    QStringLiteral("Вопросов в тесте"),
    QStringLiteral("Задано"),
    QStringLiteral("Верно"),
    QStringLiteral("Процент"),
    QStringLiteral("Оценка"),
    QStringLiteral("Оценка по пересчёту"),
    QStringLiteral("Подсказок"),
    QStringLiteral("Длительность, с"),
    QStringLiteral("Ответы (вопрос=ответ, + верно, - неверно)"),
    QStringLiteral("Попытка"),
    QStringLiteral("Завершение"),
};

// A text a spreadsheet would take for a formula; written with a ' ahead.
inline bool StartsLikeFormula(QChar c)
{
    // The quote itself is in the set so that a text starting with one also gets a quote ahead and
    // comes back whole.
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\'';
}

// Cuts `line` at the separators outside quotes, a quoted field unquoted into
// `store`; at most `wanted` fields when it is not 0. False for a line no
// writer makes (a quote left open, text after a closing quote).
bool SplitFields(QByteArrayView line, std::vector<QByteArrayView>& fields,
                 std::vector<QByteArray>& store, size_t wanted = 0);
// A field's text with the ' that kept it from reading as a formula taken off.
QString FieldText(QString text);

}  // namespace velumar::journal::layout
