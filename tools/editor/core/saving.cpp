/*
 * Reads a test file into a document to edit, and works out what saving a document would come to.
 * Nothing is written here: the plan carries the encoded bytes together with any fault, and its
 * step tells the caller what may be done with them.
 */
#include "saving.h"

#include "russian.h"
#include "testfile.h"
#include "testnames.h"

#include <QFileInfo>

namespace editor {

OpenedTest OpenTestFile(const QString& path, TestDocument* doc)
{
    const velumar::TestFileBytes file = velumar::ReadTestFileBytes(path);
    OpenedTest opened{file.error, false};
    if (!opened.error) {
        opened.error = TestDocument::FromDamagedBytes(file.bytes, QFileInfo(path).fileName(), doc);
        // A refused file is worth mending only if at least one question came out of it.
        opened.damaged = opened.error && doc->count() > 0;
    }
    return opened;
}

SavePlan PlanTestFile(const TestDocument& doc, const QString& path)
{
    SavePlan plan;
    const QString name = QFileInfo(path).fileName();
    if (!velumar::IsTestFileName(name)) {
        plan.encoded.fault = {
            EncodeFault::Kind::Refused, 0, -1,
            QStringLiteral("В имени теста %1 есть точка, а программа ученика показывает в "
                           "списке только файлы без точки в имени. Назовите тест без точки, "
                           "например «История 7а».")
                .arg(velumar::Quoted(name))};
        // The step is still Stop, its default, and nothing has been encoded.
        return plan;
    }
    plan.encoded = doc.Encode(name);
    using Kind = EncodeFault::Kind;
    const Kind kind = plan.encoded.fault.kind;
    const bool codePage = kind == Kind::NotInCodePage || kind == Kind::Misread;
    // UTF-8 is offered only in place of Windows-1251; the same fault in a UTF-8 document leaves
    // the step at Stop.
    if (codePage && doc.encoding() == velumar::TextEncoding::Windows1251)
        plan.step = SavePlan::Step::OfferUtf8;
    else if (kind == Kind::Refused)
        plan.step = SavePlan::Step::WriteRefused;
    else if (kind == Kind::None)
        plan.step = SavePlan::Step::Write;
    return plan;
}

}  // namespace editor
