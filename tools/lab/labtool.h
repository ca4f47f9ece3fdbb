// velumar-lab: sets the lab up and shows it. A library, so that the tests
// call it as the program does.
#pragma once

#include <QString>
#include <QStringList>

namespace labtool {

QString Usage();

// Runs one command; its texts go to `out` and `err`. The exit status: 0 done,
// 1 it could not be done (the server, the rights, the files), 2 a wrong call.
int Run(const QStringList& args, QString* out, QString* err);

// A credential as add-computer prints it: NAME:PASSWORD@HOST[:PORT][/DATABASE].
struct Credential {
    QString computer, password, host, database;
    int port = 5432;
};
bool ParseCredential(const QString& text, Credential* c);
QString CredentialText(const Credential& c);

}  // namespace labtool
