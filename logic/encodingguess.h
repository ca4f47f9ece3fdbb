// Naming the 8-bit Cyrillic encoding of a file that is neither UTF-8 nor
// Windows-1251, for the teacher who must save it again. Two builds of one
// function: the detector's, which every program links, and one that names
// nothing, which the exam service links so that no detector reads what its
// folder holds (the target property VELUMAR_NO_ENCODING_GUESS picks it).
#pragma once

#include <QByteArrayView>
#include <QString>

namespace velumar {

// KOI8-R, DOS, Mac Cyrillic or ISO-8859-5 as the detector reads `bytes`;
// empty for anything else, or when the detector is not linked.
QString DetectedEncodingName(QByteArrayView bytes);

}  // namespace velumar
