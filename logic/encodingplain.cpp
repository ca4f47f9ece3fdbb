// The exam service's: it refuses a test in a foreign encoding without naming
// the encoding, and links no detector for a teacher's convenience.
#include "encodingguess.h"

namespace velumar {

QString DetectedEncodingName(QByteArrayView)
{
    return {};
}

}  // namespace velumar
