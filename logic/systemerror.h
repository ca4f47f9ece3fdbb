// What the system said went wrong, in Russian, for a sentence a user reads:
// "Не удалось прочитать %1: нет такого файла или папки".
#pragma once

#include <QString>

namespace velumar {

// The reason for `error` (an errno value), in lower case, without a full stop.
QString SystemErrorText(int error);

}  // namespace velumar
