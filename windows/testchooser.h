// The test chooser: the start-up window listing the tests of the working folder.
#pragma once

#include "toolkit/window.h"

class QGroupBox;
class QPushButton;

namespace velumar {

namespace toolkit {
class FileList;
class Label;
}  // namespace toolkit

class TestChooser final : public toolkit::Window {
    Q_OBJECT
public:
    // Lists the tests of `folder`.
    explicit TestChooser(const QString& folder);
    // Lists `names`: the tests the guard helper offers.
    TestChooser(const QString& folder, const QStringList& names);

    QString folder() const { return folder_; }

signals:
    // The pupil picked the test of this name.
    void testChosen(const QString& name);
    // The pupil closed a list with no tests in it: the program ends.
    void exitRequested();

private:
    void onKeyPressed(int keyAscii);
    void pickSelected();
    // A folder with nothing to pick: says so and lets the pupil leave.
    void ShowNoTests(bool show);

    QString folder_;
    toolkit::Label* heading_;
    toolkit::FileList* list_;
    QGroupBox* helpFrame_;
    toolkit::Label* helpText_;
    toolkit::Label* noTests_ = nullptr;
    QPushButton* exit_ = nullptr;
};

}  // namespace velumar
