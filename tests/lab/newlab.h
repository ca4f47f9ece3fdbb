// The lab's database made afresh on a test's own server: created and its
// schema migrated. What every lab test and benchmark starts from.
#pragma once

#include "labdatabase.h"
#include "labserver.h"

#include <memory>

namespace labtest {

// The administrator's connection to the new database, or why there is none.
inline velumar::lab::LabResult<std::unique_ptr<velumar::lab::LabDatabase>> NewLab(
    const LabServer& server)
{
    using velumar::lab::LabDatabase;
    auto postgres = LabDatabase::Open(QString::fromStdString(server.adminConninfo("postgres")));
    if (!postgres.ok())
        return postgres;
    if (const auto e = postgres.value->Execute(QStringLiteral("CREATE DATABASE velumar")))
        return {nullptr, e};
    auto admin = LabDatabase::Open(QString::fromStdString(server.adminConninfo()));
    if (!admin.ok())
        return admin;
    if (const auto migrated = admin.value->Migrate(); !migrated.ok())
        return {nullptr, migrated.error};
    return admin;
}

// The same, with the server's commits synced to disk as a school's are: the
// tests' server trades that for speed, a benchmark may not.
inline velumar::lab::LabResult<std::unique_ptr<velumar::lab::LabDatabase>> NewSchoolLab(
    const LabServer& server)
{
    auto admin = NewLab(server);
    if (!admin.ok())
        return admin;
    for (const char* sql : {"ALTER SYSTEM SET fsync = on", "ALTER SYSTEM SET full_page_writes = on",
                            "SELECT pg_reload_conf()"}) {
        if (const auto e = admin.value->Execute(QString::fromLatin1(sql)))
            return {nullptr, e};
    }
    return admin;
}

}  // namespace labtest
