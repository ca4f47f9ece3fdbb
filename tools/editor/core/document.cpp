/*
 * Turns the bytes of a test file into drafts that can be edited, and turns the drafts back into
 * bytes. Reading splits the input twice, once by the loader into questions and once here into raw
 * lines, and pairs the two by position, six lines to a question. An edit changes the question and
 * leaves its source lines alone. Encode then compares the two: a line whose text still matches
 * goes out with its old bytes, the others are encoded afresh. The result is read back with the
 * loader and compared with the drafts before it is returned without a fault.
 */
#include "document.h"

#include "rules.h"
#include "russian.h"
#include "testfile.h"
#include "textcodec.h"

#include <QStringEncoder>

namespace editor {

using velumar::LoadError;
using velumar::Question;
using velumar::TextEncoding;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

struct RawLine {
    QByteArray bytes;
    QByteArray end;
};

// The lines as the loader splits them: at '\n', one '\r' before it dropped.
std::vector<RawLine> SplitLines(const QByteArray& bytes, qsizetype from)
{
    // Keeping the end beside the bytes lets the input be rebuilt exactly: "a\r\nb" gives {"a",
    // "\r\n"} and {"b", ""}. A final '\n' adds no empty line after it, and a '\r' that ends the
    // input without '\n' is kept as an end of its own.
    std::vector<RawLine> lines;
    qsizetype at = from;
    while (at < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', at);
        const qsizetype stop = nl < 0 ? bytes.size() : nl;
        RawLine l;
        l.bytes = bytes.mid(at, stop - at);
        if (l.bytes.endsWith('\r')) {
            l.bytes.chop(1);
            l.end = "\r";
        }
        if (nl >= 0)
            l.end += '\n';
        lines.push_back(std::move(l));
        at = stop + 1;
    }
    return lines;
}

QString PieceName(int piece)
{
    if (piece == 0)
        return QStringLiteral("текст вопроса");
    if (piece == kRightPiece)
        return QStringLiteral("номер верного ответа");
    return QStringLiteral("ответ %1").arg(piece);
}

}  // namespace

QString PieceText(const Question& q, int piece)
{
    if (piece == 0)
        return q.text;
    if (piece == kRightPiece)
        return q.rightAnswerLine;
    // Pieces 1 to 4 are answers[0] to answers[3]. The range is not checked, so the caller must
    // pass 0 to 5.
    return q.answers[static_cast<size_t>(piece - 1)];
}

void SetPieceText(Question* q, int piece, const QString& text)
{
    if (piece == 0) {
        q->text = text;
    } else if (piece == kRightPiece) {
        q->rightAnswerLine = text;
        // The number is worked out from the line again on each change, so the two cannot drift
        // apart when the line is set through here.
        q->rightAnswer = velumar::RightAnswerNumber(text);
    } else {
        q->answers[static_cast<size_t>(piece - 1)] = text;
    }
}

void SetRightAnswer(Question* q, int number)
{
    // Anything outside 1..4 clears the line, which is how "no right answer" is stored.
    SetPieceText(q, kRightPiece, number >= 1 && number <= 4 ? QString::number(number) : QString());
}

int UsableRightAnswer(const Question& q)
{
    return q.rightAnswer >= 1 && q.rightAnswer <= 4 ? q.rightAnswer : 0;
}

bool SameQuestion(const Question& a, const Question& b)
{
    // rightAnswer is left out because it follows from rightAnswerLine.
    return a.text == b.text && a.answers == b.answers && a.rightAnswerLine == b.rightAnswerLine;
}

qsizetype LineBreakAt(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A tab is read back as it was; any other control character is
        // invisible to the teacher, and a line break splits the question.
        if (c == u'\t')
            continue;
        // The two separators are named because Unicode gives them categories of their own, outside
        // Other_Control. Index 0 is a valid hit, so callers must test for >= 0.
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            return i;
    }
    return -1;
}

qsizetype NotInCodePageAt(const QString& text)
{
    // The whole text is tried first; the search character by character runs only when that fails.
    if (velumar::EncodeWindows1251(text, nullptr))
        return -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tried as one character, so the index returned points at its first
        // half and never between the two.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (!velumar::EncodeWindows1251(text.mid(i, n), nullptr))
            return i;
        i += n - 1;
    }
    // The whole text failed though each character passed alone; the start is returned so that the
    // caller still has a place to show.
    return 0;
}

TestDocument::TestDocument() = default;

// The document is built aside and moved into *out at the end, so a refused file leaves *out as it
// was.
LoadError TestDocument::FromBytes(const QByteArray& bytes, const QString& name, TestDocument* out)
{
    velumar::Test test;
    TextEncoding used = TextEncoding::Windows1251;
    velumar::TestBytesDevice device(bytes);
    if (LoadError e = velumar::ReadTest(device, name, &test, &used))
        return e;

    TestDocument doc;
    doc.encoding_ = used;
    doc.bom_ = used == TextEncoding::Utf8 && bytes.startsWith(kBom);
    doc.readBom_ = doc.bom_;
    const std::vector<RawLine> lines = SplitLines(bytes, doc.bom_ ? kBom.size() : 0);
    // New and edited lines get the line end the file uses more. A tie goes to CR LF, as does a
    // file with no line ends at all; a lone '\r' counts for neither.
    qsizetype crlf = 0, lf = 0;
    for (const RawLine& l : lines) {
        crlf += l.end == "\r\n" ? 1 : 0;
        lf += l.end == "\n" ? 1 : 0;
    }
    doc.lineEnd_ = lf > crlf ? QByteArray("\n") : QByteArray("\r\n");

    const size_t blocks = test.questions.size();
    doc.drafts_.reserve(blocks);
    for (size_t k = 0; k < blocks; ++k) {
        auto source = std::make_shared<SourceLines>();
        source->encoding = used;
        Question& q = test.questions[k];
        for (int p = 0; p < kPieces; ++p) {
            const RawLine& l = lines[k * kPieces + static_cast<size_t>(p)];
            source->bytes[static_cast<size_t>(p)] = l.bytes;
            source->ends[static_cast<size_t>(p)] = l.end;
            // Encode compares against this text later. It has to be taken before q is moved into
            // the draft below.
            source->texts[static_cast<size_t>(p)] = PieceText(q, p);
        }
        doc.drafts_.push_back({std::move(q), std::move(source)});
    }
    for (size_t i = blocks * kPieces; i < lines.size(); ++i)
        doc.tail_ += lines[i].bytes + lines[i].end;
    *out = std::move(doc);
    return {};
}

LoadError TestDocument::FromDamagedBytes(const QByteArray& bytes, const QString& name,
                                         TestDocument* out)
{
    // A file that reads well is already in *out after this call and returns from the check below.
    // The two kinds of refusal that go on concern the number of lines, not their content.
    const LoadError e = FromBytes(bytes, name, out);
    if (e.kind != LoadError::Kind::IncompleteBlock && e.kind != LoadError::Kind::TooManyQuestions)
        return e;
    // Twice the most a test holds is still a test to mend; more is something else.
    constexpr int kMostToMend = 2 * velumar::kMaxQuestions;
    TestDocument doc;
    const bool bom = bytes.startsWith(kBom);
    doc.encoding_ =
        bom || velumar::IsValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1251;
    doc.bom_ = doc.readBom_ = bom;
    std::vector<RawLine> lines = SplitLines(bytes, bom ? kBom.size() : 0);
    // Trailing empty lines would otherwise become empty questions for the teacher to delete.
    while (!lines.empty() && lines.back().bytes.isEmpty())
        lines.pop_back();
    if (lines.size() > static_cast<size_t>(kMostToMend) * kPieces)
        return e;
    qsizetype crlf = 0, lf = 0;
    for (const RawLine& l : lines) {
        crlf += l.end == "\r\n" ? 1 : 0;
        lf += l.end == "\n" ? 1 : 0;
    }
    doc.lineEnd_ = lf > crlf ? QByteArray("\n") : QByteArray("\r\n");
    // Each line is decoded by itself; Stateless keeps a sequence cut off at the end of one line
    // from leaking into the next.
    QStringDecoder decoder =
        doc.encoding_ == TextEncoding::Utf8
            ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
            : velumar::Windows1251Decoder();
    // Eight lines make two blocks: the second has its first two pieces from the file and four
    // empty ones.
    for (size_t at = 0; at < lines.size(); at += kPieces) {
        Question q;
        for (int p = 0; p < kPieces; ++p) {
            const size_t i = at + static_cast<size_t>(p);
            SetPieceText(&q, p,
                         i < lines.size() ? QString(decoder.decode(lines[i].bytes)) : QString());
        }
        // Without a source, Encode writes every line of this question afresh, with lineEnd_.
        doc.drafts_.push_back({std::move(q), nullptr});
    }
    *out = std::move(doc);
    // The refusal is returned although *out now holds the questions: the caller gets both the
    // reason and something to mend.
    return e;
}

void TestDocument::SetPiece(int index, int piece, const QString& text)
{
    // The source lines stay as they are, so typing the old text back in brings the old bytes back
    // too.
    SetPieceText(&drafts_[Index(index)].question, piece, text);
}

void TestDocument::SetRight(int index, int number)
{
    SetRightAnswer(&drafts_[Index(index)].question, number);
}

void TestDocument::Insert(int index, Draft draft)
{
    // An index equal to count() appends.
    drafts_.insert(drafts_.begin() + index, std::move(draft));
}

Draft TestDocument::Remove(int index)
{
    Draft d = std::move(drafts_[Index(index)]);
    drafts_.erase(drafts_.begin() + index);
    return d;
}

void TestDocument::Move(int from, int to)
{
    // `to` is the place after the removal: Move(0, 2) on A, B, C leaves B, C, then puts A at 2,
    // giving B, C, A.
    Draft d = Remove(from);
    Insert(to, std::move(d));
}

void TestDocument::Replace(int index, Draft draft)
{
    drafts_[Index(index)] = std::move(draft);
}

void TestDocument::SetEncoding(TextEncoding encoding)
{
    encoding_ = encoding;
    // readBom_ outlives the change, so going to Windows-1251 and back to UTF-8 restores the mark,
    // while a test that never had one gets none.
    bom_ = encoding == TextEncoding::Utf8 && readBom_;
}

QByteArray TestDocument::EncodeText(const QString& text, bool* ok) const
{
    if (encoding_ == TextEncoding::Utf8) {
        *ok = true;
        return text.toUtf8();
    }
    QByteArray bytes;
    *ok = velumar::EncodeWindows1251(text, &bytes);
    return bytes;
}

Encoded TestDocument::Encode(const QString& name) const
{
    // A fault met while encoding a line returns with no bytes; one found by reading back comes
    // with the bytes attached. Callers must therefore look at the fault, not at whether bytes is
    // empty.
    Encoded out;
    const auto fail = [&out](EncodeFault::Kind kind, int question, int piece, QString message) {
        out.fault = {kind, question, piece, std::move(message)};
    };
    QByteArray bytes = bom_ ? kBom : QByteArray();
    const qsizetype lines = static_cast<qsizetype>(drafts_.size()) * kPieces;
    qsizetype lineNo = 0;
    for (size_t k = 0; k < drafts_.size(); ++k) {
        const Draft& d = drafts_[k];
        const int number = static_cast<int>(k) + 1;
        for (int p = 0; p < kPieces; ++p) {
            const size_t ip = static_cast<size_t>(p);
            const QString text = PieceText(d.question, p);
            ++lineNo;
            QByteArray line, end;
            // The encoding must match as well as the text, since the old bytes mean something else
            // in another encoding.
            if (d.source && d.source->encoding == encoding_ && d.source->texts[ip] == text) {
                line = d.source->bytes[ip];
                end = d.source->ends[ip];
            } else {
                if (const qsizetype at = LineBreakAt(text); at >= 0) {
                    fail(EncodeFault::Kind::LineBreak, number, p,
                         QStringLiteral("Вопрос № %1, %2: в тексте %3. В файле теста у каждого "
                                        "текста одна строка; уберите этот символ.")
                             .arg(number)
                             .arg(PieceName(p))
                             .arg(text[at] == u'\n' || text[at] == u'\r'
                                      ? QStringLiteral("перенос строки")
                                      : QStringLiteral("невидимый управляющий символ")));
                    return out;
                }
                bool ok = false;
                line = EncodeText(text, &ok);
                if (!ok) {
                    const qsizetype at = NotInCodePageAt(text);
                    fail(EncodeFault::Kind::NotInCodePage, number, p,
                         QStringLiteral("Вопрос № %1, %2: символ %3 нельзя сохранить в "
                                        "кодировке Windows-1251. Сохраните тест в UTF-8 — "
                                        "программа ученика читает и её.")
                             .arg(number)
                             .arg(PieceName(p))
                             .arg(velumar::Quoted(
                                 text.mid(at, text[at].isHighSurrogate() ? 2 : 1))));
                    return out;
                }
                // If the file ended without a line end and a question was added after it, the old
                // last line has an empty end, and the check below gives it lineEnd_ so that the
                // two lines do not run together.
                end = lineEnd_;
            }
            // Every line but the file's last ends where the loader splits.
            if ((lineNo < lines || !tail_.isEmpty()) && !end.endsWith('\n'))
                end = lineEnd_;
            bytes += line;
            bytes += end;
        }
    }
    bytes += tail_;

    velumar::Test back;
    velumar::TestBytesDevice device(bytes);
    const LoadError e = velumar::ReadTest(device, name, &back);
    out.bytes = bytes;
    if (e.kind == LoadError::Kind::WrongEncoding) {
        fail(EncodeFault::Kind::Misread, 0, -1,
             QStringLiteral("Программа ученика приняла бы этот текст в Windows-1251 за другую "
                            "кодировку и не открыла бы тест. Сохраните тест в UTF-8."));
        return out;
    }
    if (e) {
        // The loader's own question number and words are passed on.
        fail(EncodeFault::Kind::Refused, e.question, -1, e.message);
        return out;
    }
    if (back.questions.size() != drafts_.size()) {
        // The number points at the first question lost: of 5 drafts with the last two empty, 3
        // come back and question 4 is named.
        fail(EncodeFault::Kind::Misread, static_cast<int>(back.questions.size()) + 1, -1,
             QStringLiteral("Программа ученика прочтёт в тесте только %1: вопросы в конце, "
                            "где все строки пусты, она отбрасывает.")
                 .arg(velumar::Counted(static_cast<int>(back.questions.size()),
                                       QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                                       QStringLiteral("вопросов"))));
        return out;
    }
    // The counts are equal from here on, so both lists can share one index.
    for (size_t k = 0; k < drafts_.size(); ++k) {
        if (!SameQuestion(back.questions[k], drafts_[k].question)) {
            const int number = static_cast<int>(k) + 1;
            fail(EncodeFault::Kind::Misread, number, -1,
                 QStringLiteral("Программа ученика прочтёт вопрос № %1 не так, как он набран "
                                "(так бывает, когда в кодировке Windows-1251 текст похож на "
                                "UTF-8). Сохраните тест в UTF-8.")
                     .arg(number));
            return out;
        }
    }
    return out;
}

velumar::Test TestDocument::AsTest(const QString& name) const
{
    // Only the questions are copied; encoding, line ends and source lines stay with the document.
    velumar::Test t;
    t.name = name;
    t.questions.reserve(drafts_.size());
    for (const Draft& d : drafts_)
        t.questions.push_back(d.question);
    return t;
}

}  // namespace editor
