// «Опубликовать в классе»: a saved test goes to the lab's database, and every
// PC of the class lists it within seconds.
#pragma once

#include "transfer.h"

#include <QByteArray>
#include <QString>

namespace editor {

// The lab's connection string: $VELUMAR_LAB_DB, else the local server's
// "dbname=velumar".
QString LabConninfo();

// Publishes the test file's bytes under `testName` as the role `conninfo`
// logs in as (a teacher's); what the teacher is told of it.
TransferReport PublishInLab(const QString& conninfo, const QString& testName,
                            const QByteArray& bytes);

}  // namespace editor
