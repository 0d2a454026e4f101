#pragma once
// Subcommands of vmeasure that live in their own files.
#include <QString>
#include <QStringList>

int runJudge(const QStringList &args);
int runSave(const QStringList &args);

// Usage of the form subcommands on standard error; returns 1.
int subcommandUsage();
