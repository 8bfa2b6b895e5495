#pragma once

// patchwarden-cli run as an operator runs it: a real process, waited for
// with a deadline (PATCHWARDEN_CLI names the program; CMake sets it).

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>

namespace kestrova::updater::testing {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline CliRun runCli(const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PATCHWARDEN_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << "waited 60 s for patchwarden-cli to end";
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

} // namespace kestrova::updater::testing
