/*
 * Carries out the velumar-lab commands: it sets up the lab's database, adds computers and
 * teachers, joins a PC, publishes and withdraws tests, frees a running one, and moves logs in and
 * out. Run parses the arguments into a Call, finds the command in a table and hands it the Call
 * and an Io holding the two output strings. The commands open their own connection and return 0
 * when done, 1 after a reported failure and 2 for a wrong number of arguments, upon which Run adds
 * the usage text. AddComputer and Join are two ends of one exchange: the first prints a one-time
 * key, the second parses it, logs in with it and replaces its password.
 */
#include "labtool.h"

#include "journalrecord.h"
#include "labdatabase.h"
#include "loader.h"
#include "release.h"
#include "testnames.h"
#include "textcodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>

#include <cstdlib>

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using velumar::lab::LabDatabase;
using velumar::lab::LabError;

namespace labtool {

namespace {

const QString kDefaultDir = QStringLiteral("/etc/velumar/lab");
const QString kDefaultAccount = QStringLiteral("velumar");
// The PC's link to the database reaches these addresses alone.
const QString kDefaultUnitDir = QStringLiteral("/etc/systemd/system/velumar-lab-link.service.d");

QString Quoted(const QString& s)
{
    return u'«' + s + u'»';
}

// Three kinds get a lead-in that tells the user where to look: the network, the rights or the
// schema. The database's own words stay in brackets; for the other kinds they are the whole text.
QString ErrorText(const LabError& e)
{
    switch (e.kind) {
        case LabError::Kind::Unreachable:
            return QStringLiteral("сервер недоступен (%1)").arg(e.message);
        case LabError::Kind::Refused:
            return QStringLiteral("нет прав (%1)").arg(e.message);
        case LabError::Kind::Schema:
            return QStringLiteral(
                       "схемы лаборатории нет или она другой версии; на сервере выполните "
                       "velumar-lab init (%1)")
                .arg(e.message);
        default:
            return e.message;
    }
}

QString LocalTime(const QDateTime& t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                       : QStringLiteral("—");
}

// One structure serves all the commands. Parse takes any known option with any command, so an
// option that a command does not read has no effect on it.
struct Call {
    QString command;
    QStringList positional;
    QString db;
    QString ca, dir = kDefaultDir, account = kDefaultAccount, server, name,
                unitDir = kDefaultUnitDir;
    bool tlsUnverified = false, again = false, password = false;
};

// Splits the arguments; an empty result with `problem` set on a wrong call.
bool Parse(const QStringList& args, Call* call, QString* problem)
{
    const QStringList withValue{QStringLiteral("--db"),      QStringLiteral("--ca"),
                                QStringLiteral("--dir"),     QStringLiteral("--account"),
                                QStringLiteral("--server"),  QStringLiteral("--name"),
                                QStringLiteral("--unit-dir")};
    // After "--" every argument is a plain word, which lets a test whose name starts with a dash
    // be given: release LOGIN -- -name.
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsDone && a == QStringLiteral("--")) {
            optionsDone = true;
        } else if (!optionsDone && withValue.contains(a)) {
            // The value is the next argument whatever it looks like, even another option; only the
            // end of the list counts as a missing value.
            if (i + 1 >= args.size()) {
                *problem = QStringLiteral("после %1 нужно значение").arg(a);
                return false;
            }
            // The closing else stands for --name. An option added to withValue needs its own
            // branch above it, or its value would end up in name.
            const QString v = args[++i];
            if (a == QStringLiteral("--db"))
                call->db = v;
            else if (a == QStringLiteral("--ca"))
                call->ca = v;
            else if (a == QStringLiteral("--dir"))
                call->dir = v;
            else if (a == QStringLiteral("--account"))
                call->account = v;
            else if (a == QStringLiteral("--server"))
                call->server = v;
            else if (a == QStringLiteral("--unit-dir"))
                call->unitDir = v;
            else
                call->name = v;
        } else if (!optionsDone && a == QStringLiteral("--tls-unverified")) {
            call->tlsUnverified = true;
        } else if (!optionsDone && a == QStringLiteral("--again")) {
            call->again = true;
        } else if (!optionsDone && a == QStringLiteral("--password")) {
            call->password = true;
        } else if (!optionsDone && a.startsWith(u'-') && a.size() > 1) {
            *problem = QStringLiteral("неизвестный ключ %1").arg(Quoted(a));
            return false;
        } else if (call->command.isEmpty()) {
            // The first plain word is the command wherever the options stand, and the later ones
            // are its arguments. A lone "-" is a plain word too.
            call->command = a;
        } else {
            call->positional.append(a);
        }
    }
    // The --db option wins over the environment variable, and the local default applies only when
    // that variable is not set at all.
    if (call->db.isEmpty())
        call->db = qEnvironmentVariable("VELUMAR_LAB_DB", QStringLiteral("dbname=velumar"));
    return true;
}

// Fail returns the exit code 1, so a command can report an error and leave in one statement.
struct Io {
    QString* out;
    QString* err;
    int Fail(const QString& text)
    {
        *err += QStringLiteral("velumar-lab: ") + text + u'\n';
        return 1;
    }
};

// A null result means the error has already been written to err, so callers return 1 without
// adding to it.
std::unique_ptr<LabDatabase> Connect(const QString& conninfo, Io& io)
{
    auto db = LabDatabase::Open(conninfo);
    if (!db.ok()) {
        io.Fail(QStringLiteral("нет связи с базой: ") + ErrorText(db.error));
        return nullptr;
    }
    return std::move(db.value);
}

// The order matters: there is nothing to connect to before the database exists, and the old schema
// version has to be read before Migrate changes it, or the report could not tell an upgrade from a
// run with nothing to do. Calling it again on an up-to-date lab is a normal case and ends with 0.
int Init(const Call& call, Io& io)
{
    auto made = LabDatabase::CreateDatabase(call.db);
    if (!made.ok())
        return io.Fail(QStringLiteral("база не создана: ") + ErrorText(made.error));
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    const auto before = db->SchemaVersion();
    auto after = db->Migrate();
    if (!after.ok())
        return io.Fail(QStringLiteral("схема не обновлена: ") + ErrorText(after.error));
    if (made.value)
        *io.out += QStringLiteral("База создана.\n");
    if (before.value == after.value)
        *io.out +=
            QStringLiteral("Схема лаборатории уже версии %1: менять нечего.\n").arg(after.value);
    else
        *io.out += QStringLiteral("Схема лаборатории: версия %1 (была %2).\n")
                       .arg(after.value)
                       .arg(before.value);
    *io.out += QStringLiteral(
        "Чтобы компьютеры класса входили по сети только с шифрованием, в pg_hba.conf сервера\n"
        "нужны строки (и ssl = on в postgresql.conf):\n"
        "    hostssl velumar +velumar_pc      0.0.0.0/0  scram-sha-256\n"
        "    hostssl velumar +velumar_teacher 0.0.0.0/0  scram-sha-256\n");
    return 0;
}

int AddComputer(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    const QString name = call.positional[0];
    // An empty role name is the sign that the computer's name is not acceptable; it is checked
    // before any connection is made.
    if (velumar::lab::ComputerRole(name).isEmpty())
        return io.Fail(QStringLiteral("имя компьютера %1 не подходит: только строчные латинские "
                                      "буквы, цифры и «-», до 40 знаков")
                           .arg(Quoted(name)));
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    Credential c;
    c.computer = name;
    c.password = velumar::lab::RandomPassword();
    // Without --server the key names the machine this runs on, which fits a call made on the
    // server itself.
    c.host = QSysInfo::machineHostName();
    if (!call.server.isEmpty()) {
        const qsizetype colon = call.server.lastIndexOf(u':');
        // With no colon there is no port to misread, so ok starts true and c.port keeps its
        // default. "srv:5433" gives host srv and port 5433; "srv:" fails on the empty number and
        // ":5433" on the empty host.
        bool ok = colon < 0;
        if (colon >= 0)
            c.port = call.server.mid(colon + 1).toInt(&ok);
        c.host = colon >= 0 ? call.server.left(colon) : call.server;
        if (!ok || c.host.isEmpty())
            return io.Fail(QStringLiteral("адрес сервера %1 не понят: нужно ИМЯ или ИМЯ:ПОРТ")
                               .arg(Quoted(call.server)));
    }
    // The same password goes to the database here and into the printed key below, so the key is
    // shown only once the database has accepted it. With --again the computer must already exist,
    // without it the computer must be new; the next two checks word those two cases.
    const LabError e =
        call.again ? db->ResetComputer(name, c.password) : db->AddComputer(name, c.password);
    if (e.kind == LabError::Kind::Conflict)
        return io.Fail(QStringLiteral("компьютер %1 уже есть в лаборатории; новый ключ для него "
                                      "даёт add-computer --again %1")
                           .arg(name));
    if (e.kind == LabError::Kind::NotFound)
        return io.Fail(QStringLiteral("компьютера %1 нет в лаборатории").arg(name));
    if (e)
        return io.Fail(QStringLiteral("компьютер не добавлен: ") + ErrorText(e));
    *io.out +=
        QStringLiteral(
            "Компьютер %1 %2. Одноразовый ключ (действует до первого входа):\n"
            "    %3\n"
            "На компьютере %1 от имени root выполните:\n"
            "    velumar-lab join --ca СЕРТИФИКАТ_СЕРВЕРА %3\n")
            .arg(name,
                 call.again ? QStringLiteral("получил новый ключ") : QStringLiteral("добавлен"),
                 CredentialText(c));
    return 0;
}

int AddTeacher(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    const QString login = call.positional[0];
    // Only --password makes a password, and it is printed once below; this tool keeps no copy.
    // Otherwise an empty one is passed on and none is shown.
    const QString password = call.password ? velumar::lab::RandomPassword() : QString();
    if (const LabError e = db->AddTeacher(login, password))
        return io.Fail(QStringLiteral("учитель не добавлен: ") + ErrorText(e));
    *io.out +=
        QStringLiteral("Учитель %1 читает журнал лаборатории и публикует тесты.\n").arg(login);
    if (!password.isEmpty())
        *io.out += QStringLiteral("Пароль для входа по сети: %1\n").arg(password);
    return 0;
}

// The account the PC's link reads the credential as; root when it is missing
// and the call is not root's (the tests, a trial by hand).
bool AccountIds(const QString& account, uid_t* uid, gid_t* gid)
{
    // When the account is unknown, uid and gid are left as the caller set them. The group is the
    // account's primary one.
    if (const passwd* pw = ::getpwnam(account.toLocal8Bit().constData())) {
        *uid = pw->pw_uid;
        *gid = pw->pw_gid;
        return true;
    }
    return false;
}

bool WriteFile(const QString& path, const QByteArray& bytes, mode_t mode, uid_t uid, gid_t gid)
{
    // The bytes go to a temporary file that commit renames over the path, so a reader finds either
    // the old file or the whole new one. On any early return the temporary file is dropped and the
    // old one stays. The owner is set only when running as root, as others may not give files
    // away.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Closed before a byte is in it: the secret is never readable by others.
    if (::fchmod(f.handle(), mode) != 0 ||
        (::geteuid() == 0 && ::fchown(f.handle(), uid, gid) != 0))
        return false;
    return f.write(bytes) == bytes.size() && f.commit();
}

QString ConnInfoValue(const QString& v)
{
    // Quotes a value the way libpq reads it inside single quotes. Backslashes are doubled first;
    // done second, that step would also double those put before the quotes. The value o'b becomes
    // 'o\'b'.
    QString escaped = v;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// The server's addresses, IPv4 first; none when the name is not known.
QStringList Addresses(const QString& host)
{
    addrinfo hints{};
    // Asking for stream sockets alone keeps getaddrinfo from listing an address once per socket
    // type. The zeroed family field asks for both IPv4 and IPv6.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return {};
    QStringList v4, v6;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET
                              ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                              : static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            !::inet_ntop(a->ai_family, raw, text, sizeof text))
            continue;
        // Two lists keep the resolver's order within a family while letting IPv4 come first in the
        // joined result, whose first entry is the one Join uses.
        QStringList& list = a->ai_family == AF_INET ? v4 : v6;
        if (!list.contains(QLatin1StringView(text)))
            list << QLatin1StringView(text);
    }
    ::freeaddrinfo(found);
    return v4 + v6;
}

// Turns a one-time key into a working link. Everything that can fail without touching the server
// comes first: the key's form, the certificate option, the account, the folder, the address. Then
// it logs in with the key, gives the PC a password of its own, writes the connection settings,
// tries them out and finally lets the link service reach the server's address. The steps from the
// password change onwards must keep their order, because the key stops working there.
int Join(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    Credential c;
    if (!ParseCredential(call.positional[0], &c))
        return io.Fail(QStringLiteral("ключ %1 не понят: нужен ключ, который выдал add-computer "
                                      "(ИМЯ:ПАРОЛЬ@СЕРВЕР)")
                           .arg(Quoted(call.positional[0])));
    // Encryption without checking the server has to be asked for by name; leaving out --ca is not
    // taken as consent.
    if (call.ca.isEmpty() && !call.tlsUnverified)
        return io.Fail(QStringLiteral(
            "нужен сертификат сервера (--ca ФАЙЛ), чтобы компьютер проверял, что говорит со своим "
            "сервером; без проверки (только шифрование) — ключ --tls-unverified"));
    // Without root the files stay with the caller, and the account is not looked up at all. As
    // root a missing account ends the call, since the password file has to belong to it.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (::geteuid() == 0 && !AccountIds(call.account, &uid, &gid))
        return io.Fail(
            QStringLiteral("учётной записи %1 нет на этом компьютере").arg(call.account));
    // The mode is set separately because mkpath leaves an existing folder's mode alone and applies
    // the umask to a new one. Under root the folder belongs to root with the account's group: the
    // account may enter and read it but not add or replace files.
    const QString dir = QDir::cleanPath(call.dir);
    if (!QDir().mkpath(dir) || ::chmod(QFile::encodeName(dir).constData(), 0750) != 0 ||
        (::geteuid() == 0 && ::chown(QFile::encodeName(dir).constData(), 0, gid) != 0))
        return io.Fail(QStringLiteral("папка %1 не создана").arg(dir));
    // The address is looked up once, here: the link reaches the server by it
    // and asks no name server; the name stays for the certificate's check.
    const QStringList addresses = Addresses(c.host);
    if (addresses.isEmpty())
        return io.Fail(QStringLiteral("адрес сервера %1 не найти").arg(Quoted(c.host)));
    // Only the first address is used, and the same one goes into the service's allowed addresses
    // below, so the two must stay equal. The string is built without a password, because it is
    // later written to the connection file as it is.
    QString conninfo =
        QStringLiteral("host=%1 hostaddr=%2 port=%3 dbname=%4 user=%5")
            .arg(ConnInfoValue(c.host), addresses[0], QString::number(c.port),
                 ConnInfoValue(c.database), ConnInfoValue(velumar::lab::ComputerRole(c.computer)));
    if (call.tlsUnverified) {
        // Encrypts the traffic but does not check who answers.
        conninfo += QStringLiteral(" sslmode=require");
    } else {
        QFile ca(call.ca);
        // At most 1 MiB is read. A file that cannot be opened yields no bytes and so fails the
        // same check as one without a certificate.
        const QByteArray pem = ca.open(QIODevice::ReadOnly) ? ca.read(1 << 20) : QByteArray();
        if (!pem.contains("-----BEGIN CERTIFICATE-----"))
            return io.Fail(QStringLiteral("в файле %1 нет сертификата").arg(Quoted(call.ca)));
        const QString root = dir + QStringLiteral("/root.crt");
        if (!WriteFile(root, pem, 0644, 0, 0))
            return io.Fail(QStringLiteral("сертификат не записан в %1").arg(root));
        // With verify-full libpq checks both the certificate's issuer against this copy and the
        // name in it against host, which is why the host name is kept beside the address.
        conninfo += QStringLiteral(" sslmode=verify-full sslrootcert=") + ConnInfoValue(root);
    }
    const QString passfile = dir + QStringLiteral("/password");
    // The one-time password is added for this connection only, so it never reaches the conninfo
    // that is saved.
    auto db =
        LabDatabase::Open(conninfo + QStringLiteral(" password=") + ConnInfoValue(c.password));
    if (!db.ok()) {
        // A used key ends up here: an earlier join has changed the password, so the server turns
        // the old one down. That is why this case gets advice about a new key instead of the
        // general text.
        if (db.error.kind == LabError::Kind::Refused)
            return io.Fail(
                QStringLiteral("сервер не принял ключ: он уже использован или неверен; "
                               "новый даёт на сервере velumar-lab add-computer --again %1 "
                               "(%2)")
                    .arg(c.computer, db.error.message));
        return io.Fail(QStringLiteral("нет связи с сервером: ") + ErrorText(db.error));
    }
    // Logging in is not enough: the lab must also answer with the very computer the key names.
    auto me = db.value->Joined();
    if (!me.ok() || me.value != c.computer)
        return io.Fail(QStringLiteral("сервер не знает этот компьютер: ") + ErrorText(me.error));
    // The one-time key is spent: the PC's own password replaces it, and only
    // this PC has it.
    const QString own = velumar::lab::RandomPassword();
    // A line of libpq's password file: host, port, database, user, password. The stars match any
    // server, port and database, so only the role decides whether it applies.
    auto pgpass = [&](const QString& password) {
        return QStringLiteral("*:*:*:%1:%2\n")
            .arg(velumar::lab::ComputerRole(c.computer), password)
            .toUtf8();
    };
    // The new password is on disk before the server learns it. If this write fails, the server
    // still takes the key and join can be repeated; the other way round, the PC could be left with
    // a password it had failed to keep. Mode 0600 is needed because libpq ignores a password file
    // that others can read.
    if (!WriteFile(passfile + QStringLiteral(".new"), pgpass(own), 0600, uid, gid))
        return io.Fail(QStringLiteral("пароль не записан в %1").arg(passfile));
    if (const LabError e = db.value->ChangeOwnPassword(own)) {
        // The server still has the old password, so the unused new one is removed and a password
        // file from an earlier join is left untouched.
        QFile::remove(passfile + QStringLiteral(".new"));
        return io.Fail(QStringLiteral("пароль компьютера не сменён: ") + ErrorText(e));
    }
    // A rename within one folder swaps the file in a single step. The server already expects the
    // new password, so from here on a repeated join needs a new key from add-computer --again.
    if (::rename(QFile::encodeName(passfile + QStringLiteral(".new")).constData(),
                 QFile::encodeName(passfile).constData()) != 0)
        return io.Fail(QStringLiteral("пароль не записан в %1").arg(passfile));
    conninfo += QStringLiteral(" passfile=") + ConnInfoValue(passfile);
    // Holds the path of the password file, not the password, so the account's group may read it;
    // under root, only root may change it.
    const QString connection = dir + QStringLiteral("/connection");
    if (!WriteFile(connection, conninfo.toUtf8() + '\n', 0640, 0, gid))
        return io.Fail(QStringLiteral("настройки не записаны в %1").arg(connection));
    // As the service will connect: by the files alone.
    auto check = LabDatabase::Open(conninfo);
    // Opening proves the files are right, and Heartbeat that the PC's role can do its work in the
    // lab. The service is not set up unless both succeed.
    if (!check.ok() || !check.value->Heartbeat().ok())
        return io.Fail(QStringLiteral("проверка связи не прошла: ") + ErrorText(check.error));
    const QString unitDir = QDir::cleanPath(call.unitDir);
    // The drop-in stores the address found above, as the connection file does. If the server moves
    // to another address, both files have to be written again.
    const QString dropIn = unitDir + QStringLiteral("/database.conf");
    if (!QDir().mkpath(unitDir) ||
        !WriteFile(dropIn,
                   "# velumar-lab join: the lab's database is all the link reaches.\n[Service]\n"
                   "IPAddressAllow=" +
                       addresses[0].toLatin1() + "\n",
                   0644, 0, 0))
        return io.Fail(QStringLiteral("не записан %1").arg(dropIn));
    // On a running system the link starts at once with its new address.
    if (call.unitDir == kDefaultUnitDir &&
        QFileInfo::exists(QStringLiteral("/run/systemd/system")) &&
        (std::system("systemctl daemon-reload") != 0 ||
         std::system("systemctl restart velumar-lab-link.service") != 0))
        *io.err += QStringLiteral(
            "velumar-lab: служба velumar-lab-link не перезапущена: systemctl status "
            "velumar-lab-link\n");
    *io.out += QStringLiteral("Компьютер %1 подключён к лаборатории на %2:%3%4.\n")
                   .arg(c.computer, c.host, QString::number(c.port),
                        call.tlsUnverified
                            ? QStringLiteral(" (шифрование без проверки сервера)")
                            : QStringLiteral(" (шифрование, сервер проверен по сертификату)"));
    // A link service that did not restart only leaves a note in err: the files are written and the
    // connection has been tried, so the join counts as done.
    return 0;
}

// Computers and running tests are both read before anything is printed, so a failure of either
// gives an error and no half report. The outages come last and are optional.
int Status(const Call& call, Io& io)
{
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    auto computers = db->Computers();
    if (!computers.ok())
        return io.Fail(ErrorText(computers.error));
    auto running = db->RunningTests();
    if (!running.ok())
        return io.Fail(ErrorText(running.error));
    // Ages are taken against this machine's clock, which may run behind the database's. A contact
    // 3 s in the future is therefore shown as 0 s ago, not as a negative number.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    *io.out += QStringLiteral("Компьютеры лаборатории: %1\n").arg(computers.value.size());
    for (const auto& c : computers.value) {
        QString seen;
        // A computer that has never joined is told apart from one that joined but has no contact
        // on record.
        if (!c.joinedAt.isValid())
            seen = QStringLiteral("ещё не подключался");
        else if (!c.lastSeen.isValid())
            seen = QStringLiteral("не был на связи");
        else
            seen = QStringLiteral("на связи %1 (%2 с назад)")
                       .arg(LocalTime(c.lastSeen))
                       .arg(std::max<qint64>(0, c.lastSeen.secsTo(now)));
        *io.out += QStringLiteral("  %1  %2; идёт тестов: %3\n").arg(c.name, seen).arg(c.running);
    }
    *io.out += QStringLiteral("Идут тесты: %1\n").arg(running.value.size());
    // A silent computer is named first, even when the test is also held. The "free" note needs
    // both flags off, and a test held by a computer that is heard gets no note.
    for (const auto& t : running.value)
        *io.out +=
            QStringLiteral("  %1  %2  %3, попытка %4; начат %5, сохранён %6%7\n")
                .arg(t.computer, t.account, Quoted(t.testName))
                .arg(t.number)
                .arg(LocalTime(t.begunAt), LocalTime(t.savedAt),
                     t.pcSilent ? QStringLiteral(" (компьютер не на связи с базой: тест "
                                                 "идёт на нём без базы или он выключен)")
                     : t.held ? QString()
                              : QStringLiteral(" (свободен: продолжит на любом компьютере)"));
    // As each PC told it once back: what went on there without the lab.
    auto outages = db->Outages();
    // The report is already useful without the outages, so a failure here is noted in the output
    // and the command still ends with 0.
    if (!outages.ok()) {
        *io.out += QStringLiteral("Обрывы связи не прочитаны: %1\n").arg(ErrorText(outages.error));
        return 0;
    }
    *io.out += QStringLiteral("Обрывы связи с базой (последние 5 на компьютер): %1\n")
                   .arg(outages.value.size());
    for (const auto& o : outages.value) {
        // An end earlier than the beginning counts as no time at all. 125 s is printed as 2
        // minutes and 5 seconds.
        const qint64 seconds = std::max<qint64>(0, o.began.secsTo(o.ended));
        *io.out += QStringLiteral(
                       "  %1  с %2 по %3 (%4 мин %5 с); не дали начать тестов: %6; "
                       "тестов шло без связи: %7\n")
                       .arg(o.computer, LocalTime(o.began), LocalTime(o.ended))
                       .arg(seconds / 60)
                       .arg(seconds % 60)
                       .arg(o.refusedBegins)
                       .arg(o.offlineTests);
    }
    return 0;
}

// The teacher moves a pupil to another PC: the only way a test leaves the PC
// holding it, alive, switched off or cut off.
int Release(const Call& call, Io& io)
{
    if (call.positional.size() != 2)
        return 2;
    const QString& account = call.positional[0];
    const QString& test = call.positional[1];
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    const velumar::lab::Released r = velumar::lab::ReleaseRunningTest(*db, account, test);
    const QString text = velumar::lab::ReleasedText(r, account, test);
    using Outcome = velumar::lab::Released::Outcome;
    // A test that was already free counts as success, because the pupil can go on at any PC either
    // way; releasing it twice therefore still ends with 0. The other outcomes print the same kind
    // of text, but as an error.
    if (r.outcome != Outcome::Freed && r.outcome != Outcome::WasFree)
        return io.Fail(text);
    *io.out += text + u'\n';
    return 0;
}

// Parses the test on this machine before connecting, so a file that ReadTest rejects never gets to
// the classroom. The name is checked as well, since the lab files the test under it.
int Publish(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    QFile f(call.positional[0]);
    if (!f.open(QIODevice::ReadOnly))
        return io.Fail(QStringLiteral("файл %1 не открыть").arg(Quoted(call.positional[0])));
    // A little over the largest test file the pupil's program reads.
    const QByteArray bytes = f.read(4 << 20);
    // The file's own name is used unless --name is given: /tmp/algebra is published as algebra.
    const QString name = call.name.isEmpty() ? QFileInfo(f.fileName()).fileName() : call.name;
    if (!velumar::IsTestFileName(name))
        return io.Fail(QStringLiteral("имя теста %1 не подходит: в имени теста нет точки "
                                      "(укажите другое через --name)")
                           .arg(Quoted(name)));
    // ReadTest wants a device, so the bytes already read are wrapped in one. What is checked is
    // then exactly what is published, even if the file changes meanwhile.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    velumar::Test test;
    if (const velumar::LoadError e = velumar::ReadTest(buffer, name, &test))
        return io.Fail(QStringLiteral("тест не опубликован: %1").arg(e.message));
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    auto published = db->PublishTest(name, bytes);
    if (!published.ok())
        return io.Fail(QStringLiteral("тест не опубликован: ") + ErrorText(published.error));
    *io.out += QStringLiteral("Тест %1 опубликован в классе (отпечаток %2).\n")
                   .arg(Quoted(name), published.value);
    return 0;
}

// The test leaves every PC's list; a pupil in the middle of it there ends it
// first. Its versions stay in the lab: the journal's questions come from them.
int Withdraw(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    const QString& name = call.positional[0];
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    auto withdrawn = db->WithdrawTest(name);
    if (!withdrawn.ok())
        return io.Fail(QStringLiteral("тест не снят: ") + ErrorText(withdrawn.error));
    // A successful call that found no published test of this name is still reported as a failure,
    // so a misspelt name does not pass for a withdrawal.
    if (!withdrawn.value)
        return io.Fail(
            QStringLiteral("теста %1 нет среди опубликованных: снимать нечего").arg(Quoted(name)));
    *io.out += QStringLiteral(
                   "Тест %1 снят: через несколько секунд его нет в списке ни на одном компьютере. "
                   "Кто уже начал его, закончит; потом тест уйдёт и с его компьютера.\n")
                   .arg(Quoted(name));
    return 0;
}

// Moves a class folder's journal into the lab. The whole file is parsed before the connection is
// opened, and lines that cannot be read are counted and left out instead of stopping the import.
int Import(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    // The argument is the class folder, not the journal file; the fixed file name is added here.
    const QString path = QDir(call.positional[0]).filePath(velumar::journal::kJournalFileName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return io.Fail(QStringLiteral("журнал %1 не открыть").arg(Quoted(path)));
    const velumar::journal::ParsedJournal parsed = velumar::journal::ParseJournal(f.readAll());
    std::vector<std::pair<QString, QByteArray>> lines;
    lines.reserve(parsed.records.size());
    // Written again as this program writes them, so that one saved from a
    // spreadsheet in its code page comes in as the same records.
    for (const auto& r : parsed.records)
        lines.emplace_back(r.computer, velumar::journal::RecordLine(r));
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    // The folder's own name goes along with the lines. The path is made absolute first so that "."
    // works: run in /srv/7b, it passes "7b". The result is the number of new records, and the rest
    // of the lines are reported as already there: 100 lines with 30 added leave 70.
    auto added =
        db->ImportJournal(QFileInfo(QDir(call.positional[0]).absolutePath()).fileName(), lines);
    if (!added.ok())
        return io.Fail(QStringLiteral("журнал не перенесён: ") + ErrorText(added.error));
    *io.out += QStringLiteral("Из журнала %1 добавлено записей: %2; уже были в лаборатории: %3.\n")
                   .arg(Quoted(path))
                   .arg(added.value)
                   .arg(static_cast<qsizetype>(lines.size()) - added.value);
    // Damaged lines and those of a newer format are given as one number and do not change the exit
    // code.
    if (parsed.damaged + parsed.newer > 0)
        *io.out += QStringLiteral("Не прочитано строк: %1.\n").arg(parsed.damaged + parsed.newer);
    return 0;
}

// The lab's log as one Itog.mp3: every PC's lines in the order they came,
// in Windows-1251 with CR LF, for whoever reads the log as before.
int Log(const Call& call, Io& io)
{
    if (call.positional.size() != 1)
        return 2;
    auto db = Connect(call.db, io);
    if (!db)
        return 1;
    // The lines are gathered in memory and the file is opened only after the whole read has
    // succeeded, so a lost connection leaves an earlier file as it was.
    QByteArray bytes;
    int lines = 0, unwritable = 0;
    const LabError e =
        db->ForEachRecord(velumar::lab::RecordKind::Log, 0, [&](const velumar::lab::JournalRow& r) {
            QString text = QString::fromUtf8(r.line);
            // A stored line may already carry its line end; it is cut off so that each gets
            // exactly one CR LF. "a\n" and "a\r\n" both come out as "a\r\n".
            while (text.endsWith(u'\n') || text.endsWith(u'\r'))
                text.chop(1);
            QByteArray encoded;
            // A line break left inside would turn one record into two lines of the log, so such a
            // record is skipped and counted together with those the encoding cannot hold.
            if (text.contains(u'\n') || !velumar::EncodeWindows1251(text, &encoded)) {
                ++unwritable;
                return;
            }
            bytes += encoded + "\r\n";
            ++lines;
        });
    if (e)
        return io.Fail(QStringLiteral("журнал не прочитан: ") + ErrorText(e));
    QSaveFile f(call.positional[0]);
    // Only commit puts the file in place, so a full disk does not leave a cut-off log under the
    // given name.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return io.Fail(QStringLiteral("файл %1 не записан").arg(Quoted(call.positional[0])));
    *io.out += QStringLiteral("Записано строк: %1.\n").arg(lines);
    if (unwritable > 0)
        *io.out += QStringLiteral("Не записано строк, которых нет в кодировке Windows-1251: %1.\n")
                       .arg(unwritable);
    return 0;
}

}  // namespace

// Has to be kept in step with the command table in Run and the options in Parse, as nothing ties
// them together. The text ends with a line break, so callers append it as it is.
QString Usage()
{
    return QStringLiteral(
        "Использование: velumar-lab [--db СТРОКА_СВЯЗИ] КОМАНДА ...\n"
        "Компьютерный класс на одной базе PostgreSQL.\n"
        "На сервере (от имени postgres или администратора базы):\n"
        "  init                      создать базу, схему и роли или обновить схему\n"
        "  add-computer ИМЯ [--server СЕРВЕР[:ПОРТ]] [--again]\n"
        "                            добавить компьютер класса; выводит одноразовый ключ\n"
        "  add-teacher ЛОГИН [--password]\n"
        "                            дать учителю чтение журнала и публикацию тестов\n"
        "  import ПАПКА              перенести журнал папки класса (повтор ничего не добавит)\n"
        "Учителю:\n"
        "  publish ФАЙЛ [--name ИМЯ] опубликовать тест для всех компьютеров класса\n"
        "  withdraw ТЕСТ             снять опубликованный тест со всех компьютеров класса\n"
        "  status                    компьютеры, когда были на связи, идущие тесты\n"
        "  release ЛОГИН ТЕСТ        освободить идущий тест ученика: он сразу продолжит\n"
        "                            его на другом компьютере\n"
        "  log ФАЙЛ                  записать журнал всего класса, как Itog.mp3\n"
        "На компьютере класса (от имени root):\n"
        "  join --ca СЕРТИФИКАТ КЛЮЧ [--account УЧЁТНАЯ_ЗАПИСЬ] [--dir ПАПКА]\n"
        "                            подключить компьютер к лаборатории\n"
        "Строка связи по умолчанию: $VELUMAR_LAB_DB или «dbname=velumar».\n"
        "Код выхода: 0 — сделано, 1 — не удалось, 2 — неверный вызов.\n");
}

// Writes nothing to the terminal itself: all text goes to out and err, and the return value is the
// exit code.
int Run(const QStringList& args, QString* out, QString* err)
{
    Io io{out, err};
    Call call;
    QString problem;
    if (!Parse(args, &call, &problem)) {
        *err += QStringLiteral("velumar-lab: ") + problem + u'\n' + Usage();
        return 2;
    }
    using Command = int (*)(const Call&, Io&);
    // A new command needs a function of this shape and an entry here. Names are compared whole, so
    // shortened ones are not accepted.
    const std::pair<const char*, Command> commands[] = {
        {"init", Init},
        {"add-computer", AddComputer},
        {"add-teacher", AddTeacher},
        {"join", Join},
        {"status", Status},
        {"publish", Publish},
        {"withdraw", Withdraw},
        {"release", Release},
        {"import", Import},
        {"log", Log},
    };
    for (const auto& [name, command] : commands) {
        if (call.command != QLatin1StringView(name))
            continue;
        const int status = command(call, io);
        // The code 2 is kept for a wrong call and brings the full usage text, so a command must
        // return it only before it has done any work.
        if (status == 2)
            *err +=
                QStringLiteral("velumar-lab: неверные аргументы команды %1\n").arg(call.command) +
                Usage();
        return status;
    }
    *err +=
        (call.command.isEmpty()
             ? QStringLiteral("velumar-lab: не указана команда\n")
             : QStringLiteral("velumar-lab: неизвестная команда %1\n").arg(Quoted(call.command))) +
        Usage();
    return 2;
}

// Reads back what CredentialText writes. With sample values, pc-07:abcd1234@srv:5433 gives
// computer pc-07, host srv, port 5433 and the default database; spaces and line ends around a
// pasted key are ignored. The fields of c are filled before the port is checked, so they are to be
// used only when the result is true.
bool ParseCredential(const QString& text, Credential* c)
{
    static const QRegularExpression shape(QStringLiteral(
        "^([a-z0-9][a-z0-9-]{0,39}):([A-Za-z0-9]{8,64})@([A-Za-z0-9.-]+)(?::([0-9]{1,5}))?"
        "(?:/([A-Za-z0-9_]{1,63}))?$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    c->computer = m.captured(1);
    c->password = m.captured(2);
    c->host = m.captured(3);
    c->port = m.captured(4).isEmpty() ? 5432 : m.captured(4).toInt();
    c->database = m.captured(5).isEmpty() ? velumar::lab::kDatabaseName : m.captured(5);
    // The pattern lets through up to five digits, which fit an int but include 0 and 99999; the
    // range is settled here.
    return c->port > 0 && c->port < 65536;
}

// The port and database are written only when they differ from the defaults ParseCredential fills
// in, which keeps the key short to type. A change to the form or to a default has to be made in
// both functions.
QString CredentialText(const Credential& c)
{
    QString text = QStringLiteral("%1:%2@%3").arg(c.computer, c.password, c.host);
    if (c.port != 5432)
        text += u':' + QString::number(c.port);
    if (!c.database.isEmpty() && c.database != velumar::lab::kDatabaseName)
        text += u'/' + c.database;
    return text;
}

}  // namespace labtool
