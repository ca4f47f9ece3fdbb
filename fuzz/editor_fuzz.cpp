// Feeds arbitrary bytes to the editor's readers. The first byte picks one: a
// test file (read and written back), Aiken, GIFT or CSV (imported, exported
// in the same format and imported again) or an xlsx workbook.
#include "aiken.h"
#include "document.h"
#include "gift.h"
#include "invariant.h"
#include "loader.h"
#include "table.h"
#include "testfile.h"
#include "xlsx.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace editor;

namespace {

// Equal means the same questions in the same order, by text, answers and the number of the right
// answer. The rightAnswerLine text is not compared, so two spellings of one number still match.
bool SameQuestions(const std::vector<velumar::Question>& a, const std::vector<velumar::Question>& b)
{
    // Must come first: the loop below indexes b by the size of a.
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].text != b[k].text || a[k].answers != b[k].answers ||
            a[k].rightAnswer != b[k].rightAnswer)
            return false;
    }
    return true;
}

void TestFile(const QByteArray& bytes)
{
    TestDocument doc;
    velumar::Test loaded;
    velumar::TestBytesDevice device(bytes);
    const velumar::LoadError e = velumar::ReadTest(device, QStringLiteral("т"), &loaded);
    const velumar::LoadError mine = TestDocument::FromBytes(bytes, QStringLiteral("т"), &doc);
    // Only success or failure has to agree here; the two error kinds may differ.
    EXPECT_THAT(!e == !mine);
    if (mine) {
        // A file to mend: what it becomes once saved is what the editor holds.
        TestDocument mended;
        const velumar::LoadError again =
            TestDocument::FromDamagedBytes(bytes, QStringLiteral("т"), &mended);
        // Mending still reports why the file was refused, with the same kind of error as the
        // strict reading, while filling the document.
        EXPECT_THAT(again.kind == mine.kind);
        const Encoded out = mended.Encode();
        // A mended document may still be one that cannot be encoded; then there are no bytes to
        // read back.
        if (!out.fault) {
            velumar::Test back;
            velumar::TestBytesDevice device2(out.bytes);
            EXPECT_THAT(!velumar::ReadTest(device2, QStringLiteral("т"), &back));
            EXPECT_THAT(SameQuestions(back.questions, mended.AsTest(QString()).questions));
        }
        return;
    }
    // Unedited, it is the same file.
    const Encoded same = doc.Encode();
    EXPECT_THAT(!same.fault && same.bytes == bytes);
    // Reordered, it is what the editor holds, or it says why not.
    if (doc.count() > 1)
        doc.Move(0, doc.count() - 1);
    const Encoded moved = doc.Encode();
    // Moving questions adds no text, so a file that has just loaded cannot gain a line break or a
    // character outside its code page. Other faults are accepted as an honest refusal.
    EXPECT_THAT(moved.fault.kind != EncodeFault::Kind::LineBreak &&
                moved.fault.kind != EncodeFault::Kind::NotInCodePage);
    if (!moved.fault) {
        velumar::Test back;
        velumar::TestBytesDevice again(moved.bytes);
        EXPECT_THAT(!velumar::ReadTest(again, QStringLiteral("т"), &back));
        EXPECT_THAT(SameQuestions(back.questions, doc.AsTest(QString()).questions));
    }
}

void Imports(const Imported& in)
{
    for (const velumar::Question& q : in.questions) {
        EXPECT_THAT(q.rightAnswer >= 1 && q.rightAnswer <= 4);
        EXPECT_THAT(WhyNotATestQuestion(q).isEmpty());
    }
    for (const Refusal& r : in.refused)
        EXPECT_THAT(r.line >= 1 && !r.reason.isEmpty());
}

// What goes out comes back the same; what the format would misread is left
// out, and said so, rather than written.
template <typename Write, typename Read>
void RoundTrip(const Imported& in, Write write, Read read)
{
    std::vector<velumar::Question> exportable;
    for (const velumar::Question& q : in.questions) {
        if (WhyNotExportable(q).isEmpty())
            exportable.push_back(q);
    }
    const Exported out = write(exportable);
    std::vector<velumar::Question> written;
    qsizetype next = 0;
    for (size_t k = 0; k < exportable.size(); ++k) {
        // Refusals number the questions from 1 within exportable, not within in.questions, and
        // must come in ascending order. With three questions and a refusal of number 2, k = 1
        // matches and is skipped, so written holds the first and the third.
        if (next < out.refused.size() && out.refused[next].question == static_cast<int>(k) + 1) {
            EXPECT_THAT(!out.refused[next].reason.isEmpty());
            ++next;
        } else {
            written.push_back(exportable[k]);
        }
    }
    // A refusal left over here was out of order, repeated or numbered outside the list.
    EXPECT_THAT(next == out.refused.size());
    const Imported back = read(out.bytes);
    EXPECT_THAT(back.refused.isEmpty());
    EXPECT_THAT(SameQuestions(back.questions, written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is nothing to pick a reader by, and size - 1 would wrap around.
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1,
                           static_cast<qsizetype>(size - 1));
    // Remainder 3 has no case of its own and goes to CSV: a first byte of 7 picks GIFT, 8 picks
    // CSV.
    switch (data[0] % 5) {
        case 0:
            TestFile(bytes);
            break;
        case 1: {
            const Imported in = ReadAiken(DecodeText(bytes));
            Imports(in);
            // RoundTrip passes raw bytes to its reader, so the lambda decodes them first; ReadCsv
            // takes bytes and needs no wrapper.
            RoundTrip(in, WriteAiken, [](const QByteArray& b) { return ReadAiken(DecodeText(b)); });
            break;
        }
        case 2: {
            const Imported in = ReadGift(DecodeText(bytes));
            Imports(in);
            RoundTrip(in, WriteGift, [](const QByteArray& b) { return ReadGift(DecodeText(b)); });
            break;
        }
        case 4: {
            QString error;
            const Imported in = ReadXlsx(bytes, &error);
            // An error concerns the whole workbook, so it may not come with questions or refusals.
            EXPECT_THAT(error.isEmpty() || (in.questions.empty() && in.refused.isEmpty()));
            Imports(in);
            break;
        }
        default: {
            const Imported in = ReadCsv(bytes);
            Imports(in);
            RoundTrip(in, WriteCsv, ReadCsv);
            break;
        }
    }
    return 0;
}
