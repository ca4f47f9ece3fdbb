#include "fontconfigahead.h"

#include <fontconfig/fontconfig.h>

namespace velumar::toolkit {

// The configuration fontconfig makes here becomes the process's current one,
// which Qt's font database then uses as it is.
FontConfigAhead::FontConfigAhead() : reader_([] { FcInit(); }) {}

FontConfigAhead::~FontConfigAhead()
{
    Wait();
}

void FontConfigAhead::Wait()
{
    if (reader_.joinable())
        reader_.join();
}

}  // namespace velumar::toolkit
