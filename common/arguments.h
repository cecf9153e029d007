// The command line as the platform gives it. QApplication removes the options it knows
// (-reverse, -style ...) from argv, so the programs copy their arguments before making it: the
// first argument the user typed decides, whatever it is.
#pragma once

#include <QString>
#include <QStringList>

inline QStringList argumentsAsGiven(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
