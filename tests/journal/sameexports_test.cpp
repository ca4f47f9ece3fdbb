// The exports of made-up schools of several sizes, byte for byte as the
// program wrote them before its reading was made to stream: the digests
// below were taken from that program's files. A workbook's creation time is
// the only byte allowed to differ; a results workbook too large to be kept
// in memory stores its texts inline, so its cells are compared instead.
//
// To take the digests again from another build of velumar-journal (when an
// export is meant to change), run this test with VELUMAR_JOURNAL_REFERENCE
// naming that program: it prints them instead of comparing.
#include "journal_school.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using namespace velumar::journal;

namespace {

QString Program()
{
    const QString other = qEnvironmentVariable("VELUMAR_JOURNAL_REFERENCE");
    return other.isEmpty() ? QStringLiteral(VELUMAR_JOURNAL_BIN) : other;
}

QByteArray Unzip(const QString& archive, const QString& member)
{
    QProcess p;
    p.start(QStringLiteral(VELUMAR_UNZIP), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.readAllStandardOutput();
}

QByteArray Sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

// Every cell of a sheet as reference, style and value, strings resolved
// whether shared or inline.
QByteArray Cells(const QString& xlsx, int sheet)
{
    QStringList shared;
    QXmlStreamReader ss(Unzip(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == u"si")
            current.clear();
        else if (ss.isStartElement() && ss.name() == u"t")
            current += ss.readElementText();
        else if (ss.isEndElement() && ss.name() == u"si")
            shared << current;
    }
    QByteArray out;
    QXmlStreamReader xml(Unzip(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
    QString ref, style, type, value;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"c") {
            ref = xml.attributes().value(QStringLiteral("r")).toString();
            style = xml.attributes().value(QStringLiteral("s")).toString();
            type = xml.attributes().value(QStringLiteral("t")).toString();
            value.clear();
        } else if (xml.isStartElement() && xml.name() == u"v") {
            value = xml.readElementText();
            if (type == u"s")
                value = shared.value(value.toInt());
        } else if (xml.isStartElement() && xml.name() == u"t" && type == u"inlineStr") {
            value += xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"c") {
            const bool text = type == u"s" || type == u"inlineStr";
            out += (ref + QStringLiteral("|") + style +
                    (text ? QStringLiteral("|t|") : QStringLiteral("|n|")) + value +
                    QStringLiteral("\n"))
                       .toUtf8();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

// The digest of an export: its bytes, or a workbook's parts but its
// creation time, or its cells.
QByteArray Digest(const QString& path, bool cellsOnly)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing";
    if (!path.endsWith(QStringLiteral(".xlsx")))
        return Sha(f.readAll());
    if (cellsOnly)
        return Sha(Cells(path, 1));
    QByteArray parts;
    for (const char* member :
         {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
          "xl/sharedStrings.xml", "xl/theme/theme1.xml", "xl/styles.xml", "docProps/app.xml",
          "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
        parts += Sha(Unzip(path, QString::fromLatin1(member)));
    QByteArray core = Unzip(path, QStringLiteral("docProps/core.xml"));
    static const QRegularExpression when(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT[\\d:]{8}Z"));
    parts += Sha(QString::fromUtf8(core).replace(when, QStringLiteral("T")).toUtf8());
    return Sha(parts);
}

struct Case {
    const char* name;
    int school;  // index into the schools below
    QStringList args;
    bool cellsOnly;
    const char* digest;
};

}  // namespace

TEST(SameExports, EveryExportOfMadeUpSchoolsIsAsBefore)
{
    QTemporaryDir dir;
    // Class folders of 0, 40, 3000 and 20000 records, and a share of two classes.
    const QString schools[] = {
        dir.filePath(QStringLiteral("пусто")), dir.filePath(QStringLiteral("класс40")),
        dir.filePath(QStringLiteral("класс3000")), dir.filePath(QStringLiteral("класс20000")),
        dir.filePath(QStringLiteral("школа"))};
    const struct {
        QString folder;
        int records;
        quint64 seed;
    } classes[] = {{schools[0], 0, 11},
                   {schools[1], 40, 51},
                   {schools[2], 3000, 3011},
                   {schools[3], 20000, 20011},
                   {schools[4] + QStringLiteral("/7А"), 500, 3},
                   {schools[4] + QStringLiteral("/7Б"), 700, 4}};
    for (const auto& c : classes) {
        school::Options o;
        o.records = c.records;
        o.seed = c.seed;
        ASSERT_TRUE(school::WriteClass(c.folder, o));
    }
    const QString test = school::TestName(0), other = school::TestName(1);
    const Case cases[] = {
        {"empty: results", 0, {}, false, "e18626a78fa4131d"},
        {"empty: summary", 0, {"--summary"}, false, "4fe5c406a1a60704"},
        {"40: results", 1, {}, false, "a4c3b1c0d2051e4a"},
        {"40: results workbook", 1, {}, false, "23d46f38cf3fbf4d"},
        {"40: items", 1, {"--items"}, false, "283dc76c5d5e138f"},
        {"3000: results", 2, {}, false, "492774ddaadc72f5"},
        {"3000: results workbook", 2, {}, false, "b8389d5f6594b55b"},
        {"3000: summary", 2, {"--summary"}, false, "a81651ec77fbbd42"},
        {"3000: summary workbook", 2, {"--summary"}, false, "f317deeed275707f"},
        {"3000: items", 2, {"--items"}, false, "ec0ef06eb274210b"},
        {"3000: items workbook", 2, {"--items"}, false, "3da03be5eb127ec4"},
        {"3000: one test", 2, {"--test", test}, false, "2c4e62214e2870e0"},
        {"3000: one test's items and summary workbook",
         2,
         {"--items", "--summary", "--test", other},
         false,
         "95dec9203621ede5"},
        {"20000: results", 3, {}, false, "409351c49bae73d5"},
        {"20000: results workbook, its cells", 3, {}, true, "bb04f9c3d4b77938"},
        {"20000: items workbook", 3, {"--items"}, false, "26404207058d445d"},
        {"share: results", 4, {}, false, "477fdd0d1f8ce10d"},
        {"share: summary", 4, {"--summary"}, false, "bc8c821dc7800c31"},
        {"share: items workbook", 4, {"--items"}, false, "da74dcea6e2730ba"},
        {"two classes given, the second first",
         4,
         {schools[4] + QStringLiteral("/7Б"), schools[4] + QStringLiteral("/7А")},
         false,
         "569e82bc4cc3754a"},
    };
    const bool printing = !qEnvironmentVariableIsEmpty("VELUMAR_JOURNAL_REFERENCE");
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString out = dir.filePath(
            QStringLiteral("out") + (name.contains(QStringLiteral("workbook")) ? ".xlsx" : ".csv"));
        QStringList args{QStringLiteral("--export"), out};
        args += c.args;
        if (!std::any_of(c.args.begin(), c.args.end(),
                         [](const QString& a) { return a.startsWith(u'/'); }))
            args << schools[c.school];
        QProcess p;
        p.start(Program(), args);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << c.name << ": " << p.readAllStandardError().toStdString();
        const QByteArray digest = Digest(out, c.cellsOnly);
        if (printing)
            std::printf("%s\t%s\n", c.name, digest.constData());
        else
            EXPECT_EQ(digest, QByteArray(c.digest)) << c.name;
        QFile::remove(out);
    }
}
