// Reads the system's font configuration on a thread of its own while the
// window system starts: the first window cannot be drawn without it, and
// reading it (tens of files and the cache of every font folder) is a good
// part of the program's start-up.
#pragma once

#include <thread>

namespace velumar::toolkit {

class FontConfigAhead {
public:
    FontConfigAhead();
    ~FontConfigAhead();
    FontConfigAhead(const FontConfigAhead&) = delete;
    FontConfigAhead& operator=(const FontConfigAhead&) = delete;

    // Waits for the read. Called once the application object exists and
    // before the first font is asked for: the font database would otherwise
    // read the same configuration again at the same time.
    void Wait();

private:
    std::thread reader_;
};

}  // namespace velumar::toolkit
