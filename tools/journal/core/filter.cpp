/*
 * Tests a result against the teacher's criteria, which must all hold, and collects the results
 * that pass. Select walks the room's results in their order and asks Matches, which finds the
 * class name by folder index and leaves the comparison to its second form.
 */
#include "filter.h"

namespace velumar::journal {

bool Filter::Matches(const Result& r, const Classroom& room) const
{
    return Matches(r, room.folders[r.folder].className);
}

bool Filter::Matches(const Result& r, const QString& classOfRow) const
{
    const Record& rec = r.record;
    if (!className.isEmpty() && classOfRow != className)
        return false;
    if (!surname.isEmpty() && !rec.surname.contains(surname, Qt::CaseInsensitive))
        return false;
    const bool dated = r.source == Source::Journal;
    if (!testName.isEmpty() && (!dated || rec.testName != testName))
        return false;
    if (!fingerprint.isEmpty() && (!dated || rec.fingerprint != fingerprint))
        return false;
    if ((from.isValid() || to.isValid()) && !dated)
        return false;
    if (from.isValid() && rec.when.date() < from)
        return false;
    if (to.isValid() && rec.when.date() > to)
        return false;
    return true;
}

std::vector<const Result*> Select(const Classroom& room, const Filter& filter)
{
    // The pointers lead into room.results: they hold only while the room lives and that vector is
    // unchanged.
    std::vector<const Result*> out;
    out.reserve(room.results.size());
    for (const Result& r : room.results)
        if (filter.Matches(r, room))
            out.push_back(&r);
    return out;
}

}  // namespace velumar::journal
