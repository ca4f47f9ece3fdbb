// Whether a saved test is one a real test can be in, and whose it is.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"
#include "rules.h"
#include "surname.h"

#include <QCryptographicHash>

#include <algorithm>

namespace velumar {

using namespace saved;

namespace {

// Judges whether a saved test could have come from a real one, and derives the key that ties it to
// its owner. CheckShape tests the state alone; CheckSavedTest calls it first and then compares the
// state with the test file. The first broken rule is returned as a problem, and an empty problem
// means that all of them held. The order of the checks matters, since later ones index vectors by
// values that earlier ones bounded. On the other side, a folded surname or a marked account is
// hashed with the test name to give the state's file name.
bool HasControl(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

QString TestChanged(const QString& name)
{
    return QStringLiteral("тест «%1» изменён после того, как ответы были сохранены").arg(name);
}

// No typed surname holds a control character, so an account's key never
// meets a surname's.
constexpr QChar kAccountMark = QChar(0x01);

}  // namespace

SavedTestProblem saved::CheckShape(const SavedTest& s)
{
    // The limit counts UTF-8 bytes, not characters: a name of 128 Cyrillic letters takes 256 bytes
    // and is refused.
    if (!bytes::IsTestName(s.testName.toStdString()) || HasControl(s.testName) ||
        s.testName.toUtf8().size() > kMaxSavedTestNameBytes)
        return Impossible(QStringLiteral("имя теста"));
    if (s.fingerprint.size() != kHexHashLength || !IsLowerHex(s.fingerprint))
        return Impossible(QStringLiteral("отпечаток теста"));
    // Testing the folded key instead of the text also refuses a surname made of blanks alone.
    if (SurnameKey(s.surname).isEmpty() || HasControl(s.surname) ||
        s.surname.toUtf8().size() > kMaxSavedSurnameBytes)
        return Impossible(QStringLiteral("фамилия"));
    // all_of holds for an empty string, which is how an open mode state without an account passes.
    if (!std::all_of(s.account.begin(), s.account.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
        s.account.size() > 10)
        return Impossible(QStringLiteral("учётная запись"));
    if (s.attempt < 1)
        return Impossible(QStringLiteral("номер попытки"));
    const int n = static_cast<int>(s.order.size());
    if (n < 1 || n > kMaxQuestions)
        return Impossible(QStringLiteral("число вопросов"));
    // With n entries, each in 0..n-1 and none repeated, every question stands in the order exactly
    // once. {2, 0, 2} fails at its third entry. CheckSavedTest relies on this when it indexes by
    // `order`.
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (const int k : s.order) {
        if (k < 0 || k >= n || seen[static_cast<size_t>(k)])
            return Impossible(QStringLiteral("порядок вопросов не перестановка"));
        seen[static_cast<size_t>(k)] = true;
    }
    if (s.position < 1 || s.position > n)
        return Impossible(QStringLiteral("номер вопроса вне теста"));
    // The question on screen is still unanswered: position 4 goes with exactly 3 answers, so a
    // state holding all n answers never passes.
    if (static_cast<int>(s.answers.size()) != s.position - 1)
        return Impossible(QStringLiteral("число ответов не сходится с номером вопроса"));
    if (std::any_of(s.answers.begin(), s.answers.end(), [](int a) { return a < 1 || a > 4; }))
        return Impossible(QStringLiteral("номер ответа"));
    if (s.right < 0 || s.right > static_cast<int>(s.answers.size()))
        return Impossible(QStringLiteral("верных ответов больше, чем ответов"));
    // A hint may have been taken on the question on screen, so `position` itself is allowed.
    // Strict ascent rules out duplicates: {2, 2} fails, {1, 4} passes at position 4.
    for (size_t i = 0; i < s.hinted.size(); ++i) {
        if (s.hinted[i] < 1 || s.hinted[i] > s.position ||
            (i > 0 && s.hinted[i] <= s.hinted[i - 1]))
            return Impossible(QStringLiteral("вопросы с подсказкой"));
    }
    // Only a loose bound, because the number of hints granted is not known here; CheckSavedTest
    // compares with it.
    if (s.hintsLeft < 0 || s.hintsLeft > n)
        return Impossible(QStringLiteral("число подсказок"));
    if (s.minutes < 0 || s.minutes >= kTimeLimitMinutes || s.seconds < 0 || s.seconds > 59)
        return Impossible(QStringLiteral("время сверх предела"));
    if (!s.savedAt.isValid())
        return Impossible(QStringLiteral("время сохранения"));
    // The open mode's tests never keep the exam service's clock.
    if (s.account.isEmpty() && s.exam)
        return Impossible(QStringLiteral("часы службы"));
    if (s.exam) {
        const ExamClockMark& m = *s.exam;
        // Whole seconds must agree: 754900 ms gives 754, which is 12 minutes 34 seconds. A
        // negative bridgeWallMs means there is no bridge, and bridgeUsedMs is then not looked at.
        if (m.usedMs / 1000 != s.usedSeconds() || m.bootMs < 0 || m.wallMs < 0 ||
            (m.bridgeWallMs >= 0 && (m.bridgeUsedMs < 0 || m.bridgeUsedMs > m.usedMs)) ||
            (!m.boot.isEmpty() && (m.boot.size() != 32 || !IsLowerHex(m.boot))))
            return Impossible(QStringLiteral("часы службы"));
    }
    return {};
}

SavedTestProblem CheckSavedTest(const SavedTest& s, const TestFacts& test)
{
    if (SavedTestProblem p = CheckShape(s))
        return p;
    if (s.testName != test.name) {
        return Problem(
            Kind::OtherPupil,
            QStringLiteral("сохранён другой тест («%1», а не «%2»)").arg(s.testName, test.name));
    }
    // Equal sizes keep the index into `rightAnswers` below in range, as each entry of `order` is
    // less than its size.
    if (s.fingerprint != test.fingerprint || s.order.size() != test.rightAnswers.size())
        return Problem(Kind::TestChanged, TestChanged(test.name));
    if (s.minutes >= test.timeLimitMinutes)
        return Impossible(QStringLiteral("время сверх предела"));
    // With 3 hints granted and 1 left, at most 2 positions may be marked as hinted.
    if (s.hintsLeft > test.hintsGranted ||
        static_cast<int>(s.hinted.size()) > test.hintsGranted - s.hintsLeft)
        return Impossible(QStringLiteral("подсказок больше, чем даёт тест"));
    // Recounts from the answers themselves. With order {2, 0, 1} the first answer is compared with
    // rightAnswers[2]. A question whose right answer is 0 never counts, since answers are 1..4.
    int right = 0;
    for (size_t p = 0; p < s.answers.size(); ++p) {
        if (s.answers[p] == test.rightAnswers[static_cast<size_t>(s.order[p])])
            ++right;
    }
    if (right != s.right)
        return Impossible(QStringLiteral("число верных ответов не сходится с ответами"));
    return {};
}

QString SurnameKey(const QString& surname)
{
    // Case is folded before the replacement below, so replacing the small letter alone covers the
    // capital too. Saved file names are hashes of this key: if a step changes, states saved under
    // the old key are no longer found.
    QString key = NormalizeSurname(surname).simplified().toCaseFolded();
    key.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    return key;
}

QString saved::OwnerKey(const QString& owner)
{
    return owner.startsWith(kAccountMark) ? owner : SurnameKey(owner);
}

QByteArray saved::OwnerHash(const QString& owner, const QString& testName)
{
    // The line break keeps the two parts apart, so "ab" with "c" and "a" with "bc" hash
    // differently. A surname key cannot contain one, since simplified() turns it into a space.
    return Hex(OwnerKey(owner).toUtf8() + '\n' +
               testName.normalized(QString::NormalizationForm_C).toUtf8());
}

QString StateOwner(const QString& account, const QString& surname)
{
    return account.isEmpty() ? surname : kAccountMark + QStringLiteral("account ") + account;
}

QString SavedTestFileName(const QString& owner, const QString& testName)
{
    return QString::fromLatin1(OwnerHash(owner, testName)) + kStateSuffix;
}

QString ContinuedNotice(const QString& testName, int position)
{
    return QStringLiteral("Найден незаконченный тест «%1»; продолжаем с вопроса № %2.")
        .arg(testName)
        .arg(position);
}

QString NotContinuedNotice(const QString& testName, const QString& reason)
{
    // The reason lands in mid-sentence, so problem messages start in lower case and carry no full
    // stop.
    return QStringLiteral(
               "Найден незаконченный тест «%1», но продолжить его нельзя: %2. Тест "
               "начнётся заново.")
        .arg(testName, reason);
}

}  // namespace velumar
