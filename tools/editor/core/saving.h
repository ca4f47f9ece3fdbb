// The test as the file the pupil's program reads: opening it to edit, and
// what saving it comes to before anything is written, for the window to ask
// about and for the command line to decide alone.
#pragma once

#include "document.h"

#include <QString>

namespace editor {

struct SavePlan {
    enum class Step {
        Write,         // the bytes are ready
        OfferUtf8,     // Windows-1251 cannot hold the text as typed; UTF-8 can
        WriteRefused,  // the pupil's program would refuse the file: written only on insistence
        Stop,          // nothing can be written; the fault says why
    };
    Step step = Step::Stop;
    Encoded encoded;
};

struct OpenedTest {
    velumar::LoadError error;  // why the pupil's program refuses the file, if it does
    bool damaged = false;      // refused for its shape only, and read as it stands to mend
};

// Reads the test file `path` into `doc` as the pupil's program reads it, or,
// when it refuses the file only for its shape, as it stands.
OpenedTest OpenTestFile(const QString& path, TestDocument* doc);

// The plan for saving `doc` as the file `path`. A name the pupil's list
// would not show stops it; so does a text a test file cannot hold.
SavePlan PlanTestFile(const TestDocument& doc, const QString& path);

}  // namespace editor
