// A journal line cut into its fields as RecordLine quotes them: shared by
// the journal's reader and the lab seat, which needs only whose record it is.
#include "journallayout.h"
#include "journalrecord.h"

#include "bytes.h"

namespace velumar::journal {

namespace layout {

bool SplitFields(QByteArrayView line, std::vector<QByteArrayView>& fields,
                 std::vector<QByteArray>& store, size_t wanted)
{
    fields.clear();
    store.clear();
    store.reserve(kFieldCount);  // views into it must not move
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        if (i < n && line[i] == '"') {
            QByteArray field;
            ++i;
            while (true) {
                if (i >= n)
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < n && line[i] != kSep)
                return false;
            if (store.size() == store.capacity())
                return false;  // more quoted fields than a record has
            store.push_back(std::move(field));
            fields.push_back(store.back());
        } else {
            const qsizetype start = i;
            while (i < n && line[i] != kSep)
                ++i;
            fields.push_back(line.sliced(start, i - start));
        }
        if (i >= n || fields.size() == wanted)
            break;
        ++i;  // the separator
        if (fields.size() > 64)
            return false;
    }
    return true;
}

QString FieldText(QString text)
{
    if (text.size() >= 2 && text[0] == u'\'' && StartsLikeFormula(text[1]))
        text.remove(0, 1);
    return text;
}

}  // namespace layout

std::optional<RecordTaker> TakerOfRecord(QByteArrayView line)
{
    using namespace layout;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    std::vector<QByteArrayView> f;
    std::vector<QByteArray> store;
    // Only the lines RecordLine writes, in UTF-8: this format, or the first
    // one (no attempt number) that an older service may have left unwritten.
    if (!bytes::IsUtf8(std::string_view(line.data(), static_cast<size_t>(line.size()))) ||
        !SplitFields(line, f, store) ||
        !((f.size() == kFieldCount && f[0] == QByteArray::number(kFormatVersion)) ||
          (f.size() == kFieldCountV1 && f[0] == "1")))
        return std::nullopt;
    return RecordTaker{FieldText(QString::fromUtf8(f[6])), FieldText(QString::fromUtf8(f[3]))};
}

}  // namespace velumar::journal
