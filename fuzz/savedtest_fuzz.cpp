// Feeds arbitrary bytes to the reader of saved tests: whatever a pupil plants
// in the class folder, it either comes back as a state some real test can be
// in, written exactly as the program writes it, or as a reason in Russian.
#include "savedtest.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace velumar;

namespace {

[[noreturn]] void Broken(const char* what, long long at)
{
    std::fprintf(stderr, "invariant broken: %s (%lld)\n", what, at);
    std::abort();
}

#define EXPECT_THAT(cond, at)                          \
    do {                                               \
        if (!(cond))                                   \
            Broken(#cond, static_cast<long long>(at)); \
    } while (0)

void CheckAccepted(const QByteArray& bytes, const SavedTest& s)
{
    // One text per state: nothing is accepted that the program would not
    // write (or the previous version wrote: it reads back as today's form).
    if (bytes.startsWith("velumar-unfinished-test\nversion=1\n") ||
        bytes.startsWith("velumar-unfinished-test\nversion=2\n")) {
        const SavedTestOrProblem again = ParseSavedTest(SerializeSavedTest(s));
        EXPECT_THAT(again.ok() && again.value == s, bytes.size());
    } else {
        EXPECT_THAT(SerializeSavedTest(s) == bytes, bytes.size());
    }

    const int n = static_cast<int>(s.order.size());
    EXPECT_THAT(n >= 1 && n <= 100, n);
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (const int k : s.order) {
        EXPECT_THAT(k >= 0 && k < n && !seen[static_cast<size_t>(k)], k);
        seen[static_cast<size_t>(k)] = true;
    }
    EXPECT_THAT(s.position >= 1 && s.position <= n, s.position);
    EXPECT_THAT(static_cast<int>(s.answers.size()) == s.position - 1, s.answers.size());
    EXPECT_THAT(s.right >= 0 && s.right < s.position, s.right);
    EXPECT_THAT(s.minutes >= 0 && s.minutes < 30 && s.seconds >= 0 && s.seconds < 60,
                s.usedSeconds());
    EXPECT_THAT(s.hintsLeft >= 0 && s.hintsLeft <= n, s.hintsLeft);
    EXPECT_THAT(!SurnameKey(s.surname).isEmpty(), 0);
    EXPECT_THAT(!s.testName.isEmpty() && !s.testName.contains(u'/') && !s.testName.contains(u'.'),
                0);

    // A test whose right answers give exactly the saved right count accepts it...
    TestFacts facts{s.testName, s.fingerprint, std::vector<int>(static_cast<size_t>(n), 0),
                    s.hintsLeft + static_cast<int>(s.hinted.size()), 30};
    int rightSoFar = 0;
    for (size_t p = 0; p < s.answers.size(); ++p) {
        const bool right = rightSoFar < s.right;
        facts.rightAnswers[static_cast<size_t>(s.order[p])] =
            right ? s.answers[p] : s.answers[p] % 4 + 1;
        rightSoFar += right;
    }
    const SavedTestProblem fits = CheckSavedTest(s, facts);
    EXPECT_THAT(!fits, static_cast<int>(fits.kind));

    // ...and one changed in its bytes, its questions or its right answers does not.
    TestFacts edited = facts;
    edited.fingerprint[0] = edited.fingerprint[0] == '0' ? '1' : '0';
    EXPECT_THAT(CheckSavedTest(s, edited).kind == SavedTestProblem::Kind::TestChanged, 0);
    edited = facts;
    edited.rightAnswers.push_back(1);
    EXPECT_THAT(CheckSavedTest(s, edited).kind == SavedTestProblem::Kind::TestChanged, 0);
    if (!s.answers.empty()) {
        edited = facts;
        int& first = edited.rightAnswers[static_cast<size_t>(s.order[0])];
        first = first == s.answers[0] ? 0 : s.answers[0];
        EXPECT_THAT(CheckSavedTest(s, edited).kind == SavedTestProblem::Kind::Impossible, 0);
    }
}

void Check(const QByteArray& bytes)
{
    const SavedTestOrProblem r = ParseSavedTest(bytes);
    if (r.ok()) {
        EXPECT_THAT(r.problem.message.isEmpty(), 0);
        CheckAccepted(bytes, r.value);
    } else {
        EXPECT_THAT(!r.problem.message.isEmpty(), static_cast<int>(r.problem.kind));
        EXPECT_THAT(r.problem.kind != SavedTestProblem::Kind::Missing, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Check(bytes);
    // The same bytes with a checksum that fits, as a pupil editing a state by
    // hand would write them: this reaches the fields behind the checksum.
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        Check(bytes + "sha256=" +
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n');

    // Whatever a surname holds, it names one file inside the hidden folder.
    const QString asText = QString::fromUtf8(bytes.left(600));
    const QString name = SavedTestFileName(asText, asText);
    EXPECT_THAT(name.size() == 70 && !name.contains(u'/') && !name.startsWith(u'.'), name.size());
    return 0;
}
