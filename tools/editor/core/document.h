// The test the teacher edits: its questions, and enough of the file they came
// from that saving without an edit gives the same bytes.
#pragma once

#include "loader.h"
#include "test.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace editor {

// The six lines of a question: its text, four answers, the right answer's number.
inline constexpr int kPieces = 6;
inline constexpr int kRightPiece = 5;

// One question's lines as they stood in the file: bytes without line ends, the
// line ends, and what the loader made of the bytes.
struct SourceLines {
    std::array<QByteArray, kPieces> bytes;
    std::array<QByteArray, kPieces> ends;
    std::array<QString, kPieces> texts;
    velumar::TextEncoding encoding = velumar::TextEncoding::Windows1251;
};

struct Draft {
    velumar::Question question;
    // Where the question came from, shared by its copies; null for a new one.
    std::shared_ptr<const SourceLines> source;
};

QString PieceText(const velumar::Question& q, int piece);
void SetPieceText(velumar::Question* q, int piece, const QString& text);
// The right answer as the radio buttons set it: 1..4, or 0 for none.
void SetRightAnswer(velumar::Question* q, int number);
// The right answer a teacher can pick again: 1..4, or 0 when the line holds none.
int UsableRightAnswer(const velumar::Question& q);

bool SameQuestion(const velumar::Question& a, const velumar::Question& b);

// Why a document cannot become the bytes of a test file as it stands.
struct EncodeFault {
    enum class Kind {
        None,
        LineBreak,      // a text holds a line break or another invisible control character
        NotInCodePage,  // Windows-1251 cannot store a character: save in UTF-8 instead
        Refused,        // the pupil's program would refuse the file (no questions, too many)
        Misread,        // the pupil's program would read back something else
    };
    Kind kind = Kind::None;
    int question = 0;  // 1-based, 0 when it concerns the whole test
    int piece = -1;
    QString message;  // Russian, for the teacher

    explicit operator bool() const { return kind != Kind::None; }
};

struct Encoded {
    QByteArray bytes;  // empty when the fault leaves nothing to write
    EncodeFault fault;
};

// Where a character the format cannot hold stands in `text`, or -1.
qsizetype LineBreakAt(const QString& text);
// The first character of `text` Windows-1251 cannot store, or -1.
qsizetype NotInCodePageAt(const QString& text);

class TestDocument {
public:
    // A new test: Windows-1251, CR LF.
    TestDocument();

    // Reads a test file's bytes as the pupil's program reads them. A file it
    // refuses is refused here too, with the loader's words.
    static velumar::LoadError FromBytes(const QByteArray& bytes, const QString& name,
                                        TestDocument* out);

    // A file the pupil's program refuses only for its shape (a question cut
    // short, more than 100 questions), read as it stands so that the teacher
    // can mend it: its lines in blocks of six, the last one filled up with
    // empty lines. Any other refusal stands; so does a file far beyond a test.
    static velumar::LoadError FromDamagedBytes(const QByteArray& bytes, const QString& name,
                                               TestDocument* out);

    int count() const { return static_cast<int>(drafts_.size()); }
    const velumar::Question& question(int index) const { return drafts_[Index(index)].question; }
    const Draft& draft(int index) const { return drafts_[Index(index)]; }
    const std::vector<Draft>& drafts() const { return drafts_; }

    void SetPiece(int index, int piece, const QString& text);
    void SetRight(int index, int number);
    void Insert(int index, Draft draft);
    Draft Remove(int index);
    void Move(int from, int to);
    void Replace(int index, Draft draft);

    velumar::TextEncoding encoding() const { return encoding_; }
    // Lines edited or added afterwards take the new encoding; unedited lines
    // keep their bytes only while the encoding is the one they were read in.
    void SetEncoding(velumar::TextEncoding encoding);
    bool bom() const { return bom_; }
    QByteArray lineEnd() const { return lineEnd_; }

    // The file's bytes; checked by reading them back with the pupil's loader,
    // whose words about a file it refuses name it `name`.
    Encoded Encode(const QString& name = QStringLiteral("тест")) const;

    // The same questions as a test the pupil's program holds.
    velumar::Test AsTest(const QString& name) const;

private:
    size_t Index(int index) const { return static_cast<size_t>(index); }
    QByteArray EncodeText(const QString& text, bool* ok) const;

    std::vector<Draft> drafts_;
    velumar::TextEncoding encoding_ = velumar::TextEncoding::Windows1251;
    bool bom_ = false;
    QByteArray lineEnd_ = "\r\n";
    bool readBom_ = false;  // the file began with the mark of UTF-8
    QByteArray tail_;       // what followed the last question: empty lines, as they were
};

}  // namespace editor
