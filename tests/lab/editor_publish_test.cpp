// The editor's «Опубликовать в классе» against a real server: the test as
// saved reaches every PC's list; what cannot be published is said.
#include "editormenus.h"
#include "editorwindow.h"
#include "journalrecord.h"
#include "labdatabase.h"
#include "labserver.h"
#include "newlab.h"
#include "publish.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velumar::lab::LabDatabase;

namespace {

// Written to disk by one test and passed straight to PublishInLab by the other, where the rows
// using it differ only in name or connection.
const QByteArray kTest = "Сколько будет 2 + 2?\r\n3\r\n4\r\n5\r\n22\r\n2\r\n";

struct Lab {
    labtest::LabServer server;
    QString teacher, pcInfo;

    Lab()
    {
        auto admin = labtest::NewLab(server);
        // On failure both connection strings stay empty; a constructor can't return an error, so
        // each test asserts server.problem() first.
        if (!admin.ok())
            return;
        // Kept in a local because the same password must go into pcInfo below.
        const QString password = velumar::lab::RandomPassword();
        admin.value->AddComputer(QStringLiteral("pub-pc"), password);
        admin.value->AddTeacher(QStringLiteral("uchitel"), QStringLiteral("teacher-pw"));
        teacher = QString::fromStdString(server.tcpConninfo("uchitel", "teacher-pw"));
        // The role is the prefix velumar_pc_ plus the name given to AddComputer, so the two must
        // change together.
        pcInfo =
            QString::fromStdString(server.tcpConninfo("velumar_pc_pub-pc", password.toStdString()));
    }
    // Reads with the PC's login, not the teacher's, to see what a class PC sees. A failed open
    // also gives an empty list.
    std::vector<velumar::lab::PublishedTest> Listed() const
    {
        auto pc = LabDatabase::Open(pcInfo);
        return pc.ok() ? pc.value->PublishedTests().value
                       : std::vector<velumar::lab::PublishedTest>{};
    }
};

TEST(EditorPublish, TheSavedTestReachesEveryPcsList)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Сложение"));
    {
        // The inner scope closes the file, flushing its buffer before the window opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTest);
    }
    editor::EditorWindow w(dir.path(), dir.path());
    ASSERT_TRUE(w.OpenFile(path));
    // Captures `lab` by reference, which holds because `lab` is declared before `w` and so
    // outlives it.
    w.SetPublisher([&](const QString& name, const QByteArray& bytes) {
        return editor::PublishInLab(lab.teacher, name, bytes);
    });
    auto* publish = w.findChild<QAction*>(QStringLiteral("publish"));
    ASSERT_TRUE(publish);
    EXPECT_TRUE(w.menus().file->actions().contains(publish));
    // The list is read right after this, so publishing has to finish before trigger() returns.
    publish->trigger();
    const auto listed = lab.Listed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, QStringLiteral("Сложение"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared with the file as it is on disk now, not with kTest: what was saved is what must be
    // published.
    EXPECT_EQ(listed[0].fingerprint, velumar::journal::Fingerprint(f.readAll()));
}

TEST(EditorPublish, WhatCannotBePublishedIsSaid)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    // Each row spoils one thing: a dot in the name, no bytes, a PC's login, or a host that libpq
    // takes for a socket directory. `says` is a fragment of the expected message.
    struct Case {
        QString conninfo;
        QString name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {lab.teacher, QStringLiteral("Сложение.txt"), kTest, "есть точка"},
        {lab.teacher, QStringLiteral("Пусто"), QByteArray(), "не опубликован"},
        {lab.pcInfo, QStringLiteral("Сложение"), kTest, "только учитель"},
        {QStringLiteral("host=/nonexistent dbname=velumar"), QStringLiteral("Сложение"), kTest,
         "нет связи с базой класса"},
    };
    for (const Case& c : cases) {
        const editor::TransferReport r = editor::PublishInLab(c.conninfo, c.name, c.bytes);
        EXPECT_TRUE(r.error) << c.says;
        EXPECT_TRUE(r.box) << c.says;
        EXPECT_TRUE(r.text.contains(QString::fromUtf8(c.says))) << r.text.toStdString();
    }
    // The rows share one lab, so a single look after the loop covers them all.
    EXPECT_TRUE(lab.Listed().empty());
}

}  // namespace
