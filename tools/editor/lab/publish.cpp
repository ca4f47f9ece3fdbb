/*
 * Sends a finished test file to the class database and words the outcome for the teacher. The
 * checks run from cheap to costly: the name, the file's content, the connection, then the
 * publishing itself. The first to fail ends the attempt with its own report, so the database is
 * not contacted for a test that cannot be read.
 */
#include "publish.h"

#include "labdatabase.h"
#include "loader.h"
#include "testnames.h"

#include <QBuffer>

namespace editor {

namespace {

const QString kTitle = QStringLiteral("Опубликовать в классе");

TransferReport Refused(const QString& text)
{
    // Both flags are set for a failure; the success report sets neither.
    return {kTitle, text, true, true};
}

}  // namespace

QString LabConninfo()
{
    // The default applies only when the variable is unset; one set to an empty string is returned
    // as it is.
    return qEnvironmentVariable("VELUMAR_LAB_DB", QStringLiteral("dbname=velumar"));
}

TransferReport PublishInLab(const QString& conninfo, const QString& testName,
                            const QByteArray& bytes)
{
    using velumar::lab::LabError;
    if (!velumar::IsTestFileName(testName))
        return Refused(QStringLiteral("Тест «%1» не опубликован: в списке учеников тест "
                                      "называется именем файла, а в этом имени есть точка. "
                                      "Сохраните тест под именем без точки.")
                           .arg(testName));
    // QBuffer wants a byte array it could modify, and ours is const.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // Filled only to prove that the bytes can be read; what gets published is the bytes
    // themselves, not a new encoding of this.
    velumar::Test test;
    if (const velumar::LoadError e = velumar::ReadTest(buffer, testName, &test))
        return Refused(QStringLiteral("Тест «%1» не опубликован: %2").arg(testName, e.message));
    auto db = velumar::lab::LabDatabase::Open(conninfo);
    if (!db.ok())
        return Refused(QStringLiteral("Тест «%1» не опубликован: нет связи с базой класса (%2). "
                                      "Где база, говорит переменная VELUMAR_LAB_DB; "
                                      "см. man velumar-lab.")
                           .arg(testName, db.error.message));
    auto published = db.value->PublishTest(testName, bytes);
    if (!published.ok())
        return Refused(
            published.error.kind == LabError::Kind::Refused
                ? QStringLiteral("Тест «%1» не опубликован: публиковать тесты может только "
                                 "учитель класса (velumar-lab add-teacher).")
                      .arg(testName)
                : QStringLiteral("Тест «%1» не опубликован: %2")
                      .arg(testName, published.error.message));
    return {kTitle,
            QStringLiteral("Тест «%1» опубликован в классе: компьютеры покажут его в списке "
                           "через несколько секунд (отпечаток %2).")
                .arg(testName, published.value.left(12)),
            false, false};
}

}  // namespace editor
