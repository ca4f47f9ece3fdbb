/*
 * Runs the lab's PostgreSQL work over one libpq connection: claims and saves of tests, records,
 * publishing, accounts and schema migration. Open() makes the connection; the queries then go
 * through Conn, where Run() sends one statement with parameters and Script() sends parameterless
 * text, several statements at once if need be. Both call Ready() first, which reconnects a broken
 * link and listens again on the remembered channels, then Exec(), which waits in short slices so
 * that the owner's stop flag ends the wait. Server errors become a LabError kind by their
 * SQLSTATE.
 */
#include "labdatabase.h"

#include "schema.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace velumar::lab {

namespace {

// Times go over the wire as milliseconds since 1970, whatever the server's
// DateStyle and TimeZone.
QString Ms(const char* column)
{
    // The argument is pasted into the SQL as it stands, so it must be an expression written in the
    // code, such as a.begun_at or now(), and no outside text. A NULL time stays NULL, and FromMs
    // reads it as an invalid QDateTime.
    return QStringLiteral("(extract(epoch FROM %1) * 1000)::bigint").arg(QLatin1StringView(column));
}

// Lets unique_ptr free a PGresult with PQclear, since libpq allocates it. Every way out of a
// method then releases the rows, and with them the strings PQgetvalue pointed into.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Sorts a five-character SQLSTATE into the kind callers act on. The VL codes in the table come
// first; the rest are PostgreSQL's own, partly matched by class, the first two characters. So
// 23505, a unique violation, starts with 23 and is Invalid, while 40001 matches nothing and is
// Other.
LabError::Kind KindOfState(const QByteArray& state)
{
    using K = LabError::Kind;
    static const QHash<QByteArray, K> ours{
        {"VLBSY", K::Busy},     {"VLEPO", K::Stale},    {"VLFIN", K::Finished},
        {"VLCNF", K::Conflict}, {"VLNOT", K::NotFound}, {"VLUNK", K::Refused},
        {"VLINV", K::Invalid},  {"VLRO0", K::Refused},  {"VLRAT", K::Throttled},
    };
    if (const auto it = ours.find(state); it != ours.end())
        return *it;
    // Class 08 is a connection failure; the three 57P codes come from a server that is shutting
    // down, has crashed or is still starting.
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return K::Unreachable;
    // 42501 is a missing privilege, class 28 a login that was turned down.
    if (state == "42501" || state.startsWith("28"))
        return K::Refused;
    if (state == "3F000" || state == "42883" || state == "42P01")
        return K::Schema;  // no schema, function or table: not initialised
    if (state.startsWith("22") || state.startsWith("23"))
        return K::Invalid;
    return K::Other;
}

QDateTime FromMs(const char* text)
{
    // PQgetvalue gives an empty string for NULL; without this check it would parse as 0 and show
    // as the start of 1970.
    if (!text || !*text)
        return {};
    return QDateTime::fromMSecsSinceEpoch(QByteArray(text).toLongLong(), Qt::UTC);
}

// Decodes the text \x4869 to the two bytes Hi. A NULL column arrives as an empty string, fails the
// first comparison before text[1] is read, and gives an empty array, so NULL and zero bytes look
// alike to the caller.
QByteArray FromBytea(const char* text)
{
    // bytea comes in the hex form the server writes since version 9.0.
    if (!text || text[0] != '\\' || text[1] != 'x')
        return {};
    return QByteArray::fromHex(QByteArray(text + 2));
}

}  // namespace

// The libpq connection with what is needed to wait on it and to bring it back. It owns pg and
// closes it at the end; the stop flag belongs to the caller and must outlive it. Nothing here
// takes a lock, so one thread at a time may use it.
struct LabDatabase::Conn {
    PGconn* pg = nullptr;
    // Channels that Ready() listens on again after a reconnect, as the server forgets them with
    // the session.
    QStringList listening;
    const std::atomic<bool>* stop = nullptr;  // the owner is going: give up every wait
    int connectMs = 0;                        // a connect's limit; 0: none
    bool dropped = false;                     // a wait given up mid-call: connect anew

    ~Conn()
    {
        if (pg)
            PQfinish(pg);
    }

    bool Stopped() const { return stop && stop->load(); }

    // A stop is reported as Unreachable with the fixed text "stopped", since a wait given up on
    // this side may leave libpq with no message of its own.
    LabError BrokenError() const
    {
        if (Stopped())
            return {LabError::Kind::Unreachable, QStringLiteral("stopped"), {}};
        return {LabError::Kind::Unreachable, QString::fromUtf8(PQerrorMessage(pg)).trimmed(), {}};
    }

    using Clock = std::chrono::steady_clock;

    enum class Waited { Ready, Stopped, TimedOut, Failed };
    // Waits for the socket as libpq asks, a tenth of a second at a time, so
    // that a stop is seen at once whatever the network does.
    Waited Wait(bool write, std::optional<Clock::time_point> deadline) const
    {
        for (;;) {
            if (Stopped())
                return Waited::Stopped;
            // With 250 ms left until the deadline the waits are 100, 100 and 50 ms. A remainder
            // under one millisecond rounds down to 0 and counts as timed out.
            int slice = 100;
            if (deadline) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now())
                        .count();
                if (left <= 0)
                    return Waited::TimedOut;
                slice = static_cast<int>(std::min<long long>(slice, left));
            }
            pollfd p{PQsocket(pg), static_cast<short>(write ? POLLOUT : POLLIN), 0};
            if (p.fd < 0)
                return Waited::Ready;  // libpq's next step says what went wrong
            // An error or hang-up on the socket also makes poll positive; the libpq call that
            // follows reads it and reports the failure.
            const int n = ::poll(&p, 1, slice);
            if (n > 0)
                return Waited::Ready;
            // A signal or an elapsed slice goes round again, with the stop flag and the deadline
            // looked at anew.
            if (n < 0 && errno != EINTR)
                return Waited::Failed;
        }
    }

    // Drives a connect begun by PQconnectStart or PQresetStart to its end,
    // within the connect timeout of each address tried.
    LabError Connect(bool again)
    {
        // A start that failed at once, for instance on a malformed connection string, shows in the
        // status and leaves nothing to poll.
        if (PQstatus(pg) == CONNECTION_BAD)
            return BrokenError();
        auto limit = [&]() -> std::optional<Clock::time_point> {
            if (connectMs <= 0)
                return std::nullopt;
            return Clock::now() + std::chrono::milliseconds(connectMs);
        };
        std::optional<Clock::time_point> deadline = limit();
        int socket = PQsocket(pg);
        // libpq's rule for a fresh connect: act as if the last poll had asked for a writable
        // socket.
        PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
        for (;;) {
            if (polled == PGRES_POLLING_OK)
                return {};
            if (polled == PGRES_POLLING_FAILED)
                return BrokenError();
            if (PQsocket(pg) != socket) {  // the next address: its own time
                socket = PQsocket(pg);
                // A host name with three addresses and a limit of 5 s may thus take up to 15 s in
                // all.
                deadline = limit();
            }
            switch (Wait(polled == PGRES_POLLING_WRITING, deadline)) {
                case Waited::Ready:
                    break;
                case Waited::Stopped:
                    return BrokenError();
                case Waited::TimedOut: {
                    // libpq did not time this out itself and so has no message for it; the text is
                    // built here instead.
                    const char* host = PQhost(pg);
                    const char* port = PQport(pg);
                    return {LabError::Kind::Unreachable,
                            QStringLiteral("connection to server at \"%1\", port %2 failed: "
                                           "timeout expired")
                                .arg(QString::fromUtf8(host ? host : ""),
                                     QString::fromUtf8(port ? port : "")),
                            {}};
                }
                case Waited::Failed:
                    return {
                        LabError::Kind::Unreachable, QString::fromLocal8Bit(strerror(errno)), {}};
            }
            // A reset has to be driven by PQresetPoll and a first connect by PQconnectPoll, so the
            // caller says which of the two it began.
            polled = again ? PQresetPoll(pg) : PQconnectPoll(pg);
        }
    }

    // As PQexec or PQexecParams (`params` false: several statements allowed),
    // its result waited for without blocking; null when the connection broke,
    // or the wait was given up.
    Result Exec(const QByteArray& sql, bool params, int count = 0,
                const char* const* values = nullptr, const int* lengths = nullptr,
                const int* formats = nullptr, int resultFormat = 0)
    {
        // The parameter types are left null, so the server infers each from its place in the query
        // or from a cast such as $4::timestamptz. The form with parameters allows a single
        // statement only.
        const int sent = params ? PQsendQueryParams(pg, sql.constData(), count, nullptr, values,
                                                    lengths, formats, resultFormat)
                                : PQsendQuery(pg, sql.constData());
        if (!sent)
            return nullptr;
        Result last;
        // Results must be read until PQgetResult gives null, or the next send is refused. Only the
        // last is kept: the server stops a string of several statements at its first error, so the
        // last result tells whether all of them succeeded.
        for (;;) {
            // There is no deadline here: a slow query may take as long as it needs, and just a
            // stop or a failed connection ends the wait.
            while (PQisBusy(pg)) {
                if (Wait(false, std::nullopt) != Waited::Ready || !PQconsumeInput(pg)) {
                    // A reply half read: this connection is of no more use.
                    dropped = true;
                    return nullptr;
                }
            }
            PGresult* r = PQgetResult(pg);
            if (!r)
                return last;
            last.reset(r);
        }
    }

    // A broken connection is tried again once before a call.
    LabError Ready()
    {
        // The status is what libpq last noticed, so a link cut since then still passes here; that
        // call fails, and the next one reconnects.
        if (PQstatus(pg) == CONNECTION_OK && !dropped)
            return {};
        if (Stopped())
            return BrokenError();
        // Cleared before the reset because the LISTENs below go through Exec(), which may set it
        // again.
        dropped = false;
        if (!PQresetStart(pg))
            return BrokenError();
        if (LabError e = Connect(true)) {
            dropped = true;  // a connect given up half way is not to be used
            return e;
        }
        // The new server session listens to nothing until told. What was notified while the link
        // was down is not delivered later.
        for (const QString& channel : listening) {
            Result r = Exec("LISTEN " + Identifier(channel), false);
            if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                return BrokenError();
        }
        return {};
    }

    // Quotes a name for places where SQL takes no parameter: pc-01 becomes "pc-01", inner double
    // quotes are doubled, and the case is kept. If libpq cannot quote it, the fallback is an empty
    // quoted name, which the server rejects, so the statement fails instead of touching some other
    // object.
    QByteArray Identifier(const QString& name) const
    {
        const QByteArray u = name.toUtf8();
        char* q = PQescapeIdentifier(pg, u.constData(), static_cast<size_t>(u.size()));
        QByteArray out = q ? QByteArray(q) : QByteArray("\"\"");
        PQfreemem(q);
        return out;
    }

    // The same for a string value, with single quotes: o'neil becomes 'o''neil'. Needed by CREATE
    // ROLE, ALTER ROLE and the like, which accept no $1.
    QByteArray Literal(const QByteArray& text) const
    {
        char* q = PQescapeLiteral(pg, text.constData(), static_cast<size_t>(text.size()));
        QByteArray out = q ? QByteArray(q) : QByteArray("''");
        PQfreemem(q);
        return out;
    }

    // Has to run before the next command, as it reads the connection's present state beside the
    // result. A null result, a bad status or a dropped wait is a broken link, whatever the result
    // says.
    LabError ErrorOf(const PGresult* r) const
    {
        if (!r || PQstatus(pg) != CONNECTION_OK || dropped)
            return BrokenError();
        LabError e;
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // An error made by libpq itself has no SQLSTATE and is taken for a lost connection.
        e.kind = state ? KindOfState(state) : LabError::Kind::Unreachable;
        e.message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
            e.computer = QString::fromUtf8(detail);
        // HINT serves as a flag here: only the exact word silent counts, and only together with
        // Busy.
        if (const char* hint = PQresultErrorField(r, PG_DIAG_MESSAGE_HINT))
            e.silent = e.kind == LabError::Kind::Busy && qstrcmp(hint, "silent") == 0;
        return e;
    }

    // One parameter: text, bytes, or NULL.
    struct Param {
        QByteArray bytes;
        bool binary = false;
        // Kept apart from empty bytes: an empty text is a value to SQL, NULL is not.
        bool null = false;
    };
    static Param Text(const QString& s) { return {s.toUtf8(), false, false}; }
    static Param Number(qint64 n) { return {QByteArray::number(n), false, false}; }
    // Sent in binary with its length, so zero bytes and backslashes need no escaping; a text
    // parameter would end at its first zero byte.
    static Param Bytes(const QByteArray& b) { return {b, true, false}; }
    static Param Null() { return {{}, false, true}; }

    // Runs a query; the rows when it returns any.
    LabResult<Result> Run(const QString& sql, const std::vector<Param>& params = {})
    {
        LabResult<Result> out;
        if (LabError e = Ready()) {
            out.error = e;
            return out;
        }
        // The pointers lead into params, which lives until Exec() has returned, so no value is
        // copied. The three lists must keep the same order and length.
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.null ? nullptr : p.bytes.constData());
            lengths.push_back(static_cast<int>(p.bytes.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        const QByteArray q = sql.toUtf8();
        Result r = Exec(q, true, static_cast<int>(params.size()), values.data(), lengths.data(),
                        formats.data());
        const ExecStatusType status = PQresultStatus(r.get());
        // A null result from Exec() has the status PGRES_FATAL_ERROR and so lands here too.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            out.error = ErrorOf(r.get());
            return out;
        }
        out.value = std::move(r);
        return out;
    }

    // Runs statements with no parameters (several at once allowed).
    LabError Script(const QByteArray& sql)
    {
        if (LabError e = Ready())
            return e;
        // Without an explicit BEGIN the server runs the whole string as one transaction, so an
        // error undoes the statements before it as well. Rows that come back are thrown away.
        Result r = Exec(sql, false);
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return ErrorOf(r.get());
        return {};
    }

    LabResult<QStringList> Drain()
    {
        LabResult<QStringList> out;
        // PQnotifies hands out only what has been read already, so the socket is read first,
        // without blocking. One channel may appear several times in the list, and the payload is
        // not passed on.
        if (PQconsumeInput(pg) == 0) {
            out.error = BrokenError();
            return out;
        }
        while (PGnotify* n = PQnotifies(pg)) {
            out.value.append(QString::fromUtf8(n->relname));
            PQfreemem(n);
        }
        return out;
    }
};

LabDatabase::LabDatabase(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
LabDatabase::~LabDatabase() = default;

LabResult<std::unique_ptr<LabDatabase>> LabDatabase::Open(const QString& conninfo,
                                                          const std::atomic<bool>* stop)
{
    LabResult<std::unique_ptr<LabDatabase>> out;
    // A link cut mid-lesson must show within seconds: the keepalives probe a
    // silent connection every second, and the user timeout ends one that
    // nothing answers for 4 s, probes and data alike. A server that is slow
    // but there acknowledges both, however long its query takes. The
    // caller's own settings come later and win.
    const QByteArray info = conninfo.toUtf8();
    const char* keys[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                          "application_name",    "dbname",           nullptr};
    const char* values[] = {"5", "1", "1", "1", "4", "4000", "velumar", info.constData(), nullptr};
    auto conn = std::make_unique<Conn>();
    conn->stop = stop;
    // The final 1 lets dbname hold a whole connection string. It stands last in the arrays because
    // a later value for the same key replaces an earlier one.
    conn->pg = PQconnectStartParams(keys, values, 1);
    if (!conn->pg) {
        out.error = {LabError::Kind::Unreachable, QStringLiteral("out of memory"), {}};
        return out;
    }
    // Waited for here, not by libpq: so that a stop is seen. Seconds, per
    // address, and never under 2, as libpq counts them.
    if (PQconninfoOption* options = PQconninfo(conn->pg)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "connect_timeout") == 0 && o->val) {
                const int seconds = QByteArray(o->val).trimmed().toInt();
                // 1 becomes 2000 ms and 5 becomes 5000 ms; 0, a negative or an unreadable value
                // gives 0, which Connect() takes as no limit.
                conn->connectMs = seconds <= 0 ? 0 : std::max(seconds, 2) * 1000;
            }
        PQconninfoFree(options);
    }
    // With a bad status the error is made below instead, where a refusal can be told from a server
    // that is out of reach.
    if (LabError e = conn->Connect(false); e && PQstatus(conn->pg) != CONNECTION_BAD) {
        out.error = e;  // given up: timed out, or stopped
        return out;
    }
    if (PQstatus(conn->pg) != CONNECTION_OK) {
        out.error = conn->BrokenError();
        // A failed connect yields no PGresult and thus no SQLSTATE for KindOfState(), so a refusal
        // is recognised by the text of the message.
        const QString m = out.error.message;
        if (m.contains(QLatin1StringView("password authentication failed")) ||
            m.contains(QLatin1StringView("no pg_hba.conf entry")) ||
            m.contains(QLatin1StringView("pg_hba.conf rejects")) ||
            m.contains(QLatin1StringView("permission denied")))
            out.error.kind = LabError::Kind::Refused;
        return out;
    }
    // Times and texts the same whatever the server's defaults.
    if (LabError e = conn->Script("SET TimeZone = 'UTC'; SET client_encoding = 'UTF8'")) {
        out.error = e;
        return out;
    }
    out.value.reset(new LabDatabase(std::move(conn)));
    return out;
}

// Connects to the postgres database, since the wanted one may not exist yet, and creates that one
// when pg_database lacks it. The name is the connection string's dbname, or kDatabaseName when
// that is absent or empty. value is set to true only when this call created it; an existing
// database is left as it is.
LabResult<bool> LabDatabase::CreateDatabase(const QString& conninfo)
{
    LabResult<bool> out;
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &problem);
    if (!options) {
        out.error = {LabError::Kind::Invalid,
                     problem ? QString::fromUtf8(problem).trimmed() : QString(),
                     {}};
        PQfreemem(problem);
        return out;
    }
    QString name = kDatabaseName;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "dbname") == 0 && o->val && *o->val)
            name = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    // The string's own dbname is overridden by the later one.
    auto server = Open(conninfo + QStringLiteral(" dbname=postgres"));
    if (!server.ok()) {
        out.error = server.error;
        return out;
    }
    auto exists = server.value->conn_->Run(
        QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = $1"), {Conn::Text(name)});
    if (!exists.ok()) {
        out.error = exists.error;
        return out;
    }
    // Another program may create it between this check and the next statement; CREATE DATABASE
    // then fails and its error is returned. It is sent alone because it cannot run inside a
    // transaction block.
    if (QByteArray(PQgetvalue(exists.value.get(), 0, 0)) != "0")
        return out;
    // UTF-8 whatever the cluster's default, for the Russian names.
    out.error =
        server.value->conn_->Script("CREATE DATABASE " + server.value->conn_->Identifier(name) +
                                    " ENCODING 'UTF8' TEMPLATE template0");
    out.value = !out.error;
    return out;
}

LabResult<int> LabDatabase::SchemaVersion()
{
    LabResult<int> out;
    // Asked in two steps: a query naming a missing table fails as it is planned.
    auto exists =
        conn_->Run(QStringLiteral("SELECT to_regclass('velumar.schema_version') IS NOT NULL"));
    if (!exists.ok()) {
        out.error = exists.error;
        return out;
    }
    // No table yet: value keeps its default, which Migrate() takes as the index of the first step.
    if (PQgetvalue(exists.value.get(), 0, 0)[0] != 't')
        return out;
    auto r = conn_->Run(QStringLiteral("SELECT max(version) FROM velumar.schema_version"));
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    // max() over an empty table is NULL, which is read as an empty string and so as 0.
    out.value = QByteArray(PQgetvalue(r.value.get(), 0, 0)).toInt();
    return out;
}

// Brings the schema up step by step, each in its own transaction, and returns the version reached.
// From version 3 with five steps, the first pass runs steps[3] and stores 4, the second runs
// steps[4] and stores 5, and the third finds nothing left and returns 5. upTo ends the list early;
// a negative or too large one means all steps.
LabResult<int> LabDatabase::Migrate(int upTo)
{
    LabResult<int> out;
    std::vector<const char*> steps = Migrations();
    if (upTo >= 0 && upTo < static_cast<int>(steps.size()))
        steps.resize(static_cast<size_t>(upTo));
    // The lock goes with each COMMIT or ROLLBACK, so another init may get in between two passes;
    // hence the version is read anew in each pass, under the lock.
    for (;;) {
        // Two inits at once: the second waits, then sees the first one's version.
        if (LabError e = conn_->Script("BEGIN; SELECT pg_advisory_xact_lock(7106115)")) {
            out.error = e;
            return out;
        }
        auto rollback = [&] { conn_->Script("ROLLBACK"); };
        LabResult<int> version = SchemaVersion();
        if (!version.ok()) {
            rollback();
            out.error = version.error;
            return out;
        }
        const int v = version.value;
        // Also the case when upTo is below the version already there: upTo 2 on version 3 ends
        // here, since no step leads back.
        if (v > static_cast<int>(steps.size())) {
            rollback();
            out.error = {LabError::Kind::Schema,
                         QStringLiteral("the schema's version %1 is newer than this program's %2")
                             .arg(v)
                             .arg(steps.size()),
                         {}};
            return out;
        }
        if (v == static_cast<int>(steps.size())) {
            conn_->Script("COMMIT");
            out.value = v;
            return out;
        }
        // Roles, step and version number share the transaction: if one of them fails, the rollback
        // leaves the schema at v and the next try starts with the same step.
        LabError e = conn_->Script(RolesSql());
        if (!e)
            e = conn_->Script(steps[static_cast<size_t>(v)]);
        // RESET ROLE undoes a SET ROLE the step may have left. The version is stored with an
        // UPDATE, so the first step must leave a row in schema_version; with none, the version
        // would stay 0 and the loop would repeat that step.
        if (!e)
            e = conn_->Script("RESET ROLE; UPDATE velumar.schema_version SET version = " +
                              QByteArray::number(v + 1) + "; COMMIT");
        if (e) {
            // After an error inside BEGIN the server refuses further statements until a ROLLBACK,
            // so without this the connection would be of no use to later calls.
            rollback();
            out.error = e;
            return out;
        }
    }
}

LabResult<QDateTime> LabDatabase::Heartbeat()
{
    LabResult<QDateTime> out;
    auto r = conn_->Run("SELECT " + Ms("velumar.heartbeat()"));
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = FromMs(PQgetvalue(r.value.get(), 0, 0));
    return out;
}

LabResult<QString> LabDatabase::Joined()
{
    LabResult<QString> out;
    auto r = conn_->Run(QStringLiteral("SELECT velumar.joined()"));
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = QString::fromUtf8(PQgetvalue(r.value.get(), 0, 0));
    return out;
}

LabResult<std::vector<PublishedTest>> LabDatabase::PublishedTests()
{
    LabResult<std::vector<PublishedTest>> out;
    auto r = conn_->Run("SELECT name, fingerprint, " + Ms("published_at") +
                        " FROM velumar.published_tests()");
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    for (int i = 0; i < PQntuples(res); ++i)
        out.value.push_back({QString::fromUtf8(PQgetvalue(res, i, 0)),
                             QString::fromUtf8(PQgetvalue(res, i, 1)),
                             FromMs(PQgetvalue(res, i, 2))});
    return out;
}

LabResult<QByteArray> LabDatabase::TestBytes(const QString& fingerprint)
{
    LabResult<QByteArray> out;
    auto r = conn_->Run(QStringLiteral("SELECT velumar.test_bytes($1)"), {Conn::Text(fingerprint)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    // A NULL from the function becomes an empty array here, not an error.
    out.value = FromBytea(PQgetvalue(r.value.get(), 0, 0));
    return out;
}

// Asks the server function claim_test for an attempt and reads its row. The attempt and epoch that
// come back are the arguments SaveState(), ReleaseTest() and AddRecord() take. An empty
// fingerprint and an invalid begunAt go as NULL; an empty text would be rejected by the
// timestamptz cast.
LabResult<Claim> LabDatabase::ClaimTest(const QString& account, const QString& testName,
                                        const QString& fingerprint, const QDateTime& begunAt)
{
    LabResult<Claim> out;
    const Conn::Param begun =
        begunAt.isValid() ? Conn::Text(begunAt.toUTC().toString(Qt::ISODateWithMs)) : Conn::Null();
    auto r = conn_->Run("SELECT attempt_id, number, epoch, fingerprint, " + Ms("begun_at") +
                            ", seq, state, taken_from, " + Ms("server_now") +
                            " FROM velumar.claim_test($1, $2, $3, $4::timestamptz)",
                        {Conn::Text(account), Conn::Text(testName),
                         fingerprint.isEmpty() ? Conn::Null() : Conn::Text(fingerprint), begun});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    Claim& c = out.value;
    // Columns are read by position, so these indexes have to follow the order of the SELECT list
    // above.
    c.attempt = QByteArray(PQgetvalue(res, 0, 0)).toLongLong();
    c.number = QByteArray(PQgetvalue(res, 0, 1)).toInt();
    c.epoch = QByteArray(PQgetvalue(res, 0, 2)).toLongLong();
    c.fingerprint = QString::fromUtf8(PQgetvalue(res, 0, 3));
    c.begunAt = FromMs(PQgetvalue(res, 0, 4));
    c.seq = QByteArray(PQgetvalue(res, 0, 5)).toLongLong();
    c.state = FromBytea(PQgetvalue(res, 0, 6));
    c.takenFrom = QString::fromUtf8(PQgetvalue(res, 0, 7));
    // Comes in the same row as begunAt, so the two can be compared without this computer's clock.
    c.serverNow = FromMs(PQgetvalue(res, 0, 8));
    return out;
}

namespace {

// Reads a result of one row with one boolean, which PostgreSQL writes as t or f. NULL arrives as
// an empty string and so reads as false. The result is taken by value because it owns the rows.
LabResult<bool> BoolOf(LabResult<Result> r)
{
    LabResult<bool> out;
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = PQgetvalue(r.value.get(), 0, 0)[0] == 't';
    return out;
}

}  // namespace

// A false from the server is an answer, not a failure: error is set only when the query itself
// fails, so callers have to look at both.
LabResult<bool> LabDatabase::SaveState(qint64 attempt, qint64 epoch, qint64 seq,
                                       const QByteArray& state)
{
    return BoolOf(conn_->Run(
        QStringLiteral("SELECT velumar.save_state($1, $2, $3, $4)"),
        {Conn::Number(attempt), Conn::Number(epoch), Conn::Number(seq), Conn::Bytes(state)}));
}

// Saves several states in one round trip and returns a flag for each, in the order given; an empty
// list sends nothing. It is one statement, so an error raised for one state undoes the whole
// batch.
LabResult<std::vector<bool>> LabDatabase::SaveStates(const std::vector<StateToSave>& states)
{
    LabResult<std::vector<bool>> out;
    if (states.empty())
        return out;
    // Arrays as text: numbers and base64 need no quoting inside them.
    QByteArray attempts = "{", epochs = "{", seqs = "{", bytes = "{";
    for (const StateToSave& s : states) {
        // Worked out before attempts grows, so all four arrays get their commas alike: attempts 7
        // and 9 make {7 and then {7,9 with the closing brace added below.
        const char* comma = attempts.size() > 1 ? "," : "";
        attempts += comma + QByteArray::number(s.attempt);
        epochs += comma + QByteArray::number(s.epoch);
        seqs += comma + QByteArray::number(s.seq);
        // The double quotes are for an empty state, whose base64 is empty too: an array element
        // cannot be left blank.
        bytes += comma + ('"' + s.state.toBase64() + '"');
    }
    auto r = conn_->Run(
        QStringLiteral("SELECT velumar.save_state(a, e, s, decode(b, 'base64')) "
                       "FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::text[]) "
                       "WITH ORDINALITY AS t(a, e, s, b, n) ORDER BY n"),
        {Conn::Text(QString::fromLatin1(attempts + '}')),
         Conn::Text(QString::fromLatin1(epochs + '}')), Conn::Text(QString::fromLatin1(seqs + '}')),
         Conn::Text(QString::fromLatin1(bytes + '}'))});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    for (int row = 0; row < PQntuples(r.value.get()); ++row)
        out.value.push_back(PQgetvalue(r.value.get(), row, 0)[0] == 't');
    // A flag is matched to its state by position alone, so with a different count the answer is
    // unusable and becomes an error.
    if (out.value.size() != states.size())
        out.error = conn_->BrokenError();
    return out;
}

LabResult<bool> LabDatabase::ReleaseTest(qint64 attempt, qint64 epoch)
{
    return BoolOf(conn_->Run(QStringLiteral("SELECT velumar.release_test($1, $2)"),
                             {Conn::Number(attempt), Conn::Number(epoch)}));
}

// attempt 0 stands for a record tied to no attempt: attempt and epoch then both go as NULL,
// whatever epoch holds.
LabResult<bool> LabDatabase::AddRecord(const QString& key, RecordKind kind, const QByteArray& line,
                                       qint64 attempt, qint64 epoch)
{
    return BoolOf(conn_->Run(QStringLiteral("SELECT velumar.add_record($1, $2, $3, $4, $5)"),
                             {Conn::Text(key),
                              Conn::Text(kind == RecordKind::Journal ? QStringLiteral("journal")
                                                                     : QStringLiteral("log")),
                              Conn::Bytes(line), attempt ? Conn::Number(attempt) : Conn::Null(),
                              attempt ? Conn::Number(epoch) : Conn::Null()}));
}

// The times go as milliseconds and are divided by 1000.0 and not by 1000, so the fraction
// survives: 1500 becomes 1.5 s.
LabResult<bool> LabDatabase::ReportOutage(const Outage& outage)
{
    LabResult<bool> out;
    auto r = conn_->Run(QStringLiteral("SELECT velumar.report_outage(to_timestamp($1::bigint / "
                                       "1000.0), to_timestamp($2::bigint / 1000.0), $3, $4)"),
                        {Conn::Number(outage.began.toMSecsSinceEpoch()),
                         Conn::Number(outage.ended.toMSecsSinceEpoch()),
                         Conn::Number(outage.refusedBegins), Conn::Number(outage.offlineTests)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = PQgetvalue(r.value.get(), 0, 0)[0] == 't';
    return out;
}

// The SCRAM verifier is computed on this side and only it is sent, so the plain password appears
// neither in the statement nor in a server log of statements.
LabError LabDatabase::ChangeOwnPassword(const QString& password)
{
    // The verifier is made with the help of a live connection, which also supplies the user's
    // name, so the link is brought up before and not just by Script().
    if (LabError e = conn_->Ready())
        return e;
    const QByteArray pw = password.toUtf8();
    char* verifier =
        PQencryptPasswordConn(conn_->pg, pw.constData(), PQuser(conn_->pg), "scram-sha-256");
    if (!verifier)
        return conn_->BrokenError();
    const QByteArray v(verifier);
    PQfreemem(verifier);
    return conn_->Script("ALTER ROLE CURRENT_USER PASSWORD " + conn_->Literal(v));
}

LabResult<QString> LabDatabase::PublishTest(const QString& name, const QByteArray& bytes)
{
    LabResult<QString> out;
    auto r = conn_->Run(QStringLiteral("SELECT velumar.publish_test($1, $2)"),
                        {Conn::Text(name), Conn::Bytes(bytes)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = QString::fromUtf8(PQgetvalue(r.value.get(), 0, 0));
    return out;
}

LabResult<bool> LabDatabase::WithdrawTest(const QString& name)
{
    LabResult<bool> out;
    auto r = conn_->Run(QStringLiteral("SELECT velumar.withdraw_test($1)"), {Conn::Text(name)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    out.value = PQgetvalue(r.value.get(), 0, 0)[0] == 't';
    return out;
}

// Reads the table directly, where TestBytes() goes through a server function. An unknown
// fingerprint is no error: value stays empty.
LabResult<QByteArray> LabDatabase::PublishedVersion(const QString& fingerprint)
{
    LabResult<QByteArray> out;
    auto r =
        conn_->Run(QStringLiteral("SELECT bytes FROM velumar.test_versions WHERE fingerprint = $1"),
                   {Conn::Text(fingerprint)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    if (PQntuples(r.value.get()) > 0)
        out.value = FromBytea(PQgetvalue(r.value.get(), 0, 0));
    return out;
}

// Rows come in id order, so the last row's id is the afterId of the next page. A limit of 0 or
// less goes as LIMIT NULL, which means no limit. All the rows are held in memory at once;
// ForEachRecord() takes them in batches instead.
LabResult<std::vector<JournalRow>> LabDatabase::JournalAfter(qint64 afterId, int limit)
{
    LabResult<std::vector<JournalRow>> out;
    auto r = conn_->Run("SELECT id, computer, coalesce(class_name, ''), line, " + Ms("added_at") +
                            " FROM velumar.records WHERE kind = 'journal' AND id > $1"
                            " ORDER BY id LIMIT $2",
                        {Conn::Number(afterId), limit > 0 ? Conn::Number(limit) : Conn::Null()});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    const int n = PQntuples(res);
    out.value.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.value.push_back({QByteArray(PQgetvalue(res, i, 0)).toLongLong(),
                             QString::fromUtf8(PQgetvalue(res, i, 1)),
                             QString::fromUtf8(PQgetvalue(res, i, 2)),
                             FromBytea(PQgetvalue(res, i, 3)), FromMs(PQgetvalue(res, i, 4))});
    return out;
}

namespace {

// Reads a bigint as PostgreSQL sends it in binary, highest byte first: six zero bytes and then 01
// 2C give 1 * 256 + 44 = 300.
qint64 BigEndian64(const char* p)
{
    quint64 v = 0;
    // The unsigned cast matters for bytes of 80 hex and up: as a negative char they would be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < 8; ++i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return static_cast<qint64>(v);
}

}  // namespace

LabError LabDatabase::ForEachJournalRow(qint64 afterId,
                                        const std::function<void(const JournalRow&)>& row)
{
    return ForEachRecord(RecordKind::Journal, afterId, row);
}

// Calls row for each record of the kind with an id above afterId, in id order. The cursor shows
// the table as it was when opened, so records added during the walk are not seen. When a later
// batch fails, the rows before it have already been handed out.
LabError LabDatabase::ForEachRecord(RecordKind kind, qint64 afterId,
                                    const std::function<void(const JournalRow&)>& row)
{
    // A cursor read in binary: the lines come as they are stored, half the
    // bytes of their hex text.
    if (LabError e =
            conn_->Script("BEGIN READ ONLY; DECLARE velumar_rows NO SCROLL CURSOR FOR"
                          " SELECT id, computer, coalesce(class_name, ''), line,"
                          " (extract(epoch FROM added_at) * 1000)::bigint FROM velumar.records"
                          " WHERE kind = " +
                          QByteArray(kind == RecordKind::Journal ? "'journal'" : "'log'") +
                          " AND id > " + QByteArray::number(afterId) + " ORDER BY id"))
        return e;
    JournalRow r;
    QHash<QByteArray, QString> names;  // few computers and classes, many rows
    // Decodes each distinct name once. The next insert may move the stored strings, so the
    // returned reference is copied into r at once.
    auto name = [&](const char* p, int n) -> const QString& {
        const QByteArray key(p, n);
        auto it = names.find(key);
        if (it == names.end())
            it = names.insert(key, QString::fromUtf8(key));
        return *it;
    };
    for (;;) {
        // Exec() is called directly: its last argument asks for binary results, and it never
        // reconnects, which would lose the cursor. 12000 rows come as 5000, 5000, 2000 and then 0,
        // which ends the loop.
        Result res =
            conn_->Exec("FETCH 5000 FROM velumar_rows", true, 0, nullptr, nullptr, nullptr, 1);
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
            // Taken before the ROLLBACK, which would replace the connection's own message.
            const LabError e = conn_->ErrorOf(res.get());
            conn_->Script("ROLLBACK");
            return e;
        }
        const int n = PQntuples(res.get());
        for (int i = 0; i < n; ++i) {
            r.id = BigEndian64(PQgetvalue(res.get(), i, 0));
            r.computer = name(PQgetvalue(res.get(), i, 1), PQgetlength(res.get(), i, 1));
            r.className = name(PQgetvalue(res.get(), i, 2), PQgetlength(res.get(), i, 2));
            // Points into res without copying, so it holds only during the row() call. Assigning
            // the QByteArray elsewhere copies just the pointer; a callback that keeps the line
            // needs a deep copy.
            r.line =
                QByteArray::fromRawData(PQgetvalue(res.get(), i, 3), PQgetlength(res.get(), i, 3));
            r.addedAt =
                QDateTime::fromMSecsSinceEpoch(BigEndian64(PQgetvalue(res.get(), i, 4)), Qt::UTC);
            row(r);
        }
        if (n == 0)
            break;
    }
    // Its last value pointed into a result that has been freed by now.
    r.line.clear();
    return conn_->Script("COMMIT");
}

// The LEFT JOIN keeps computers with no running test, and count(a.id) skips their NULLs and gives
// 0, where count(*) would give 1. Only attempts that are held and unfinished are counted. A time
// that is NULL, such as joined_at before joining, comes out as an invalid QDateTime.
LabResult<std::vector<ComputerStatus>> LabDatabase::Computers()
{
    LabResult<std::vector<ComputerStatus>> out;
    auto r = conn_->Run("SELECT c.name, " + Ms("c.added_at") + ", " + Ms("c.joined_at") + ", " +
                        Ms("c.last_seen") +
                        ", count(a.id) FROM velumar.computers c LEFT JOIN velumar.attempts a"
                        " ON a.computer = c.name AND a.finished_at IS NULL AND a.held"
                        " GROUP BY c.name ORDER BY c.name");
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    for (int i = 0; i < PQntuples(res); ++i)
        out.value.push_back({QString::fromUtf8(PQgetvalue(res, i, 0)),
                             FromMs(PQgetvalue(res, i, 1)), FromMs(PQgetvalue(res, i, 2)),
                             FromMs(PQgetvalue(res, i, 3)),
                             QByteArray(PQgetvalue(res, i, 4)).toInt()});
    return out;
}

// pcSilent is worked out on the server: with a lease of 30 s, a held test is silent when its
// computer was last seen 40 s ago or never, and not at 20 s. A test not held is never silent. The
// join with settings has no condition and counts on a single row there: none would hide every
// test, two would list each test twice.
LabResult<std::vector<RunningTest>> LabDatabase::RunningTests()
{
    LabResult<std::vector<RunningTest>> out;
    auto r = conn_->Run("SELECT a.computer, a.account, a.test_name, a.number, " + Ms("a.begun_at") +
                        ", " + Ms("a.saved_at") +
                        ", a.held, a.held AND (c.last_seen IS NULL OR c.last_seen < now() - "
                        "make_interval(secs => s.lease_seconds)), a.id, a.state, " +
                        Ms("now()") +
                        " FROM velumar.attempts a JOIN velumar.computers c ON c.name = a.computer"
                        " CROSS JOIN velumar.settings s WHERE a.finished_at IS NULL"
                        " ORDER BY a.computer, a.begun_at");
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    for (int i = 0; i < PQntuples(res); ++i) {
        RunningTest t;
        t.computer = QString::fromUtf8(PQgetvalue(res, i, 0));
        t.account = QString::fromUtf8(PQgetvalue(res, i, 1));
        t.testName = QString::fromUtf8(PQgetvalue(res, i, 2));
        t.number = QByteArray(PQgetvalue(res, i, 3)).toInt();
        t.begunAt = FromMs(PQgetvalue(res, i, 4));
        t.savedAt = FromMs(PQgetvalue(res, i, 5));
        t.held = PQgetvalue(res, i, 6)[0] == 't';
        t.pcSilent = PQgetvalue(res, i, 7)[0] == 't';
        t.attempt = QByteArray(PQgetvalue(res, i, 8)).toLongLong();
        t.state = FromBytea(PQgetvalue(res, i, 9));
        // now() is fixed for the whole statement, so all rows carry the same time and their ages
        // can be compared.
        t.serverNow = FromMs(PQgetvalue(res, i, 10));
        out.value.push_back(std::move(t));
    }
    return out;
}

// Numbers each computer's outages from the newest and keeps the numbers up to perComputer, so a
// computer with many outages does not crowd out the others, as it would under a plain LIMIT.
LabResult<std::vector<Outage>> LabDatabase::Outages(int perComputer)
{
    LabResult<std::vector<Outage>> out;
    auto r = conn_->Run("SELECT computer, " + Ms("began_at") + ", " + Ms("ended_at") +
                            ", refused_begins, offline_tests FROM (SELECT o.*, row_number() OVER"
                            " (PARTITION BY computer ORDER BY began_at DESC) AS n FROM "
                            "velumar.outages o) x WHERE n <= $1 ORDER BY computer, began_at DESC",
                        {Conn::Number(perComputer)});
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    PGresult* res = r.value.get();
    for (int i = 0; i < PQntuples(res); ++i)
        out.value.push_back({QString::fromUtf8(PQgetvalue(res, i, 0)),
                             FromMs(PQgetvalue(res, i, 1)), FromMs(PQgetvalue(res, i, 2)),
                             QByteArray(PQgetvalue(res, i, 3)).toInt(),
                             QByteArray(PQgetvalue(res, i, 4)).toInt()});
    return out;
}

// With attempt 0 the test is freed by one call that commits on its own. Otherwise the unfinished
// attempt is looked up after the freeing and must have the given id: asked for 12 when 15 is the
// unfinished one, the transaction is rolled back and NotFound returned.
LabResult<FreedTest> LabDatabase::FreeTest(const QString& account, const QString& testName,
                                           qint64 attempt)
{
    LabResult<FreedTest> out;
    // With an attempt: freed and checked in one transaction, so that what is
    // freed is the attempt asked for or nothing. free_test holds its row
    // locked till the end: nobody finishes it in between.
    if (attempt) {
        if (LabError e = conn_->Script("BEGIN")) {
            out.error = e;
            return out;
        }
    }
    // Run() never reconnects here: the connection was good at the BEGIN and
    // no byte went over it since.
    auto r = conn_->Run(QStringLiteral("SELECT computer, was_held FROM velumar.free_test($1, $2)"),
                        {Conn::Text(account), Conn::Text(testName)});
    if (r.ok() && attempt) {
        auto live = conn_->Run(QStringLiteral("SELECT id FROM velumar.attempts WHERE account = $1"
                                              " AND test_name = $2 AND finished_at IS NULL"),
                               {Conn::Text(account), Conn::Text(testName)});
        if (!live.ok())
            out.error = live.error;
        else if (PQntuples(live.value.get()) != 1 ||
                 QByteArray(PQgetvalue(live.value.get(), 0, 0)).toLongLong() != attempt)
            out.error = {LabError::Kind::NotFound, QStringLiteral("the attempt has ended"), {}};
    }
    if (!r.ok())
        out.error = r.error;
    if (attempt) {
        // Both outcomes end the transaction here: ROLLBACK when something failed, with the first
        // error kept, else COMMIT, whose own failure is then the one reported.
        if (LabError e = conn_->Script(out.error ? "ROLLBACK" : "COMMIT"); e && !out.error)
            out.error = e;
    }
    if (out.error)
        return out;
    // r owns its rows apart from the transaction, so they can still be read after the COMMIT.
    out.value = {QString::fromUtf8(PQgetvalue(r.value.get(), 0, 0)),
                 PQgetvalue(r.value.get(), 0, 1)[0] == 't'};
    return out;
}

// Creates the computer's login role and its row in velumar.computers in one transaction, so that
// neither exists without the other. As elsewhere, the password leaves this program only as a SCRAM
// verifier.
LabError LabDatabase::AddComputer(const QString& name, const QString& password)
{
    const QString role = ComputerRole(name);
    if (role.isEmpty())
        return {LabError::Kind::Invalid, QStringLiteral("not a computer's name"), {}};
    if (LabError e = conn_->Ready())
        return e;
    const QByteArray pw = password.toUtf8(), user = role.toUtf8();
    char* verifier =
        PQencryptPasswordConn(conn_->pg, pw.constData(), user.constData(), "scram-sha-256");
    if (!verifier)
        return conn_->BrokenError();
    const QByteArray v(verifier);
    PQfreemem(verifier);
    // A limit on connections, so that one PC cannot take the server's all.
    LabError e =
        conn_->Script("BEGIN; CREATE ROLE " + conn_->Identifier(role) +
                      " LOGIN CONNECTION LIMIT 8 IN ROLE velumar_pc PASSWORD " + conn_->Literal(v) +
                      "; INSERT INTO velumar.computers (name, role) VALUES (" +
                      conn_->Literal(name.toUtf8()) + ", " + conn_->Literal(user) + "); COMMIT");
    // The error leaves the explicit BEGIN open and failed, so the ROLLBACK is needed before the
    // connection can serve another call. A duplicate role has SQLSTATE 42710, which KindOfState()
    // makes Other; hence the look at the message to report a Conflict.
    if (e) {
        conn_->Script("ROLLBACK");
        if (e.message.contains(QLatin1StringView("already exists")))
            e.kind = LabError::Kind::Conflict;
    }
    return e;
}

// Gives a known computer a new password and clears joined_at, both or neither. Sessions already
// open go on, as PostgreSQL checks a password only at login.
LabError LabDatabase::ResetComputer(const QString& name, const QString& password)
{
    const QString role = ComputerRole(name);
    if (role.isEmpty())
        return {LabError::Kind::Invalid, QStringLiteral("not a computer's name"), {}};
    // Asked first so that an unknown name gives NotFound; ALTER ROLE on a missing role would come
    // back as Other.
    auto known =
        conn_->Run(QStringLiteral("SELECT count(*) FROM velumar.computers WHERE name = $1"),
                   {Conn::Text(name)});
    if (!known.ok())
        return known.error;
    if (QByteArray(PQgetvalue(known.value.get(), 0, 0)) == "0")
        return {LabError::Kind::NotFound, QStringLiteral("no such computer"), {}};
    const QByteArray pw = password.toUtf8(), user = role.toUtf8();
    char* verifier =
        PQencryptPasswordConn(conn_->pg, pw.constData(), user.constData(), "scram-sha-256");
    if (!verifier)
        return conn_->BrokenError();
    const QByteArray v(verifier);
    PQfreemem(verifier);
    const LabError e = conn_->Script(
        "BEGIN; ALTER ROLE " + conn_->Identifier(role) + " PASSWORD " + conn_->Literal(v) +
        "; UPDATE velumar.computers SET joined_at = NULL WHERE name = " +
        conn_->Literal(name.toUtf8()) + "; COMMIT");
    if (e)
        conn_->Script("ROLLBACK");
    return e;
}

// May be repeated for the same login: the role is created only if missing, through a DO block
// because CREATE ROLE has no IF NOT EXISTS, and a second GRANT changes nothing. An empty password
// leaves the present one alone. The string has no BEGIN, so the server treats it as one
// transaction and no ROLLBACK is needed after an error.
LabError LabDatabase::AddTeacher(const QString& login, const QString& password)
{
    if (LabError e = conn_->Ready())
        return e;
    const QByteArray role = conn_->Identifier(login);
    QByteArray secret;
    if (!password.isEmpty()) {
        const QByteArray pw = password.toUtf8(), user = login.toUtf8();
        char* verifier =
            PQencryptPasswordConn(conn_->pg, pw.constData(), user.constData(), "scram-sha-256");
        if (!verifier)
            return conn_->BrokenError();
        secret = " PASSWORD " + conn_->Literal(QByteArray(verifier));
        PQfreemem(verifier);
    }
    // The login is needed in two forms: as a string to compare with rolname, and as a quoted name
    // for CREATE, GRANT and ALTER.
    const QByteArray lit = conn_->Literal(login.toUtf8());
    return conn_->Script(
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + lit +
        ") THEN CREATE ROLE " + role + " LOGIN; END IF; END $$; GRANT velumar_teacher TO " + role +
        (secret.isEmpty() ? QByteArray() : "; ALTER ROLE " + role + secret));
}

// Adds journal lines in one transaction and returns how many were new. A key joins the line's hash
// with its running number among equal lines in this call. Importing the same list again therefore
// adds nothing, while a line that stands twice in it gets the endings :1 and :2 and is kept twice.
LabResult<int> LabDatabase::ImportJournal(
    const QString& className, const std::vector<std::pair<QString, QByteArray>>& computerAndLine)
{
    LabResult<int> out;
    if (LabError e = conn_->Script("BEGIN")) {
        out.error = e;
        return out;
    }
    QHash<QByteArray, int> seen;
    for (const auto& [computer, line] : computerAndLine) {
        const QByteArray hash = QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
        const int n = ++seen[hash];
        const QString key = QStringLiteral("import:%1:%2").arg(QLatin1StringView(hash)).arg(n);
        auto r = conn_->Run(
            QStringLiteral("INSERT INTO velumar.records (computer, key, kind, line, class_name)"
                           " VALUES ($1, $2, 'journal', $3, $4)"
                           " ON CONFLICT (computer, key) DO NOTHING"),
            {Conn::Text(computer), Conn::Text(key), Conn::Bytes(line),
             className.isEmpty() ? Conn::Null() : Conn::Text(className)});
        if (!r.ok()) {
            conn_->Script("ROLLBACK");
            out.error = r.error;
            // The rollback undid the earlier inserts too, so their count must not reach the
            // caller.
            out.value = 0;
            return out;
        }
        // PQcmdTuples gives 1 for an inserted row and 0 for one that ON CONFLICT skipped.
        out.value += QByteArray(PQcmdTuples(r.value.get())).toInt();
    }
    if (LabError e = conn_->Script("COMMIT")) {
        out.error = e;
        out.value = 0;
    }
    return out;
}

// There is no WHERE, so the value is set in every row of settings. RunningTests() measures a
// computer's silence against it.
LabError LabDatabase::SetLeaseSeconds(int seconds)
{
    return conn_
        ->Run(QStringLiteral("UPDATE velumar.settings SET lease_seconds = $1"),
              {Conn::Number(seconds)})
        .error;
}

LabError LabDatabase::SetNewAttemptsPerMinute(int count)
{
    return conn_
        ->Run(QStringLiteral("UPDATE velumar.settings SET new_attempts_per_minute = $1"),
              {Conn::Number(count)})
        .error;
}

LabError LabDatabase::Listen(const QString& channel)
{
    if (LabError e = conn_->Script("LISTEN " + conn_->Identifier(channel)))
        return e;
    // Remembered only after the server accepted the LISTEN, and once per channel, so that Ready()
    // repeats each one a single time after a reconnect.
    if (!conn_->listening.contains(channel))
        conn_->listening.append(channel);
    return {};
}

// For an event loop to watch. A reconnect may open a socket with another number, so it has to be
// asked for again after one; without a connection it is -1.
int LabDatabase::Socket() const
{
    return PQsocket(conn_->pg);
}

LabResult<QStringList> LabDatabase::TakeNotifications()
{
    // Never a reconnect here: it is called from an event loop, which must not wait.
    if (PQstatus(conn_->pg) != CONNECTION_OK)
        return {{}, conn_->BrokenError()};
    return conn_->Drain();
}

LabResult<QStringList> LabDatabase::WaitNotifications(int timeoutMs)
{
    // First comes what libpq already read along with an earlier reply: it is no longer in the
    // socket, so poll would not wake for it.
    LabResult<QStringList> out = TakeNotifications();
    if (!out.ok() || !out.value.isEmpty())
        return out;
    // The stop flag is not looked at here, so timeoutMs alone bounds a quiet wait; a negative one
    // waits without end. A signal starts the full time again.
    pollfd p{PQsocket(conn_->pg), POLLIN, 0};
    int n;
    do
        n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return out;
    // A readable socket need not mean a notification, so the list may still be empty without an
    // error.
    return conn_->Drain();
}

// The text goes to the server as it stands, with several statements allowed, and any rows are
// dropped: callers learn only whether it worked.
LabError LabDatabase::Execute(const QString& sql)
{
    return conn_->Script(sql.toUtf8());
}

QString LabDatabase::Where() const
{
    const char* host = PQhost(conn_->pg);
    const char* port = PQport(conn_->pg);
    return QStringLiteral("%1:%2/%3")
        .arg(QString::fromUtf8(host ? host : ""), QString::fromUtf8(port ? port : ""),
             QString::fromUtf8(PQdb(conn_->pg) ? PQdb(conn_->pg) : ""));
}

QString RandomPassword()
{
    // No letters that read alike (0/O, 1/l/I), for a credential typed by hand.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString out;
    // The alphabet has 32 characters to match bounded(32), so a change to one needs a change to
    // the other. 24 picks of 5 bits each give 120 bits, drawn from the system's generator.
    for (int i = 0; i < 24; ++i)
        out.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(32)]));
    return out;
}

// Checks the name and puts the role prefix before it. pc-07 passes; PC-07, -pc and an empty name
// give an empty string, which AddComputer() and ResetComputer() report as Invalid. The limit of 40
// characters leaves room for a prefix within PostgreSQL's usual 63 bytes for a name.
QString ComputerRole(const QString& computer)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9][a-z0-9-]{0,39}$"));
    if (!shape.match(computer).hasMatch())
        return {};
    return kComputerRolePrefix + computer;
}

}  // namespace velumar::lab
