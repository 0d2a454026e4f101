#pragma once
// One passage's result as the engine reports it, collected from its signals and printed
// the same way by every vmeasure subcommand (text for a person, or one JSON object).
#include "engine/PassageResult.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class Dimensor;

struct Outcome
{
    QString result = QStringLiteral("file-read-failed");
    bool complete = false;
    bool finished = false; // the passage's end (completed or failed) seen
    QString abortText;     // PassageAborted: the operator's message
    int values[7] = {};
    QString imageName;
    QStringList processing;
    PassageResult passage; // everything the passage's end handed over
};

// Fills `o` from one passage's result.
void takeResult(const PassageResult &result, Outcome *o);

// Fills `o` from the engine's Processing texts and PassageFinished, delivered in
// `context`'s thread; with `echo` each Processing text is printed as it comes.
void collectOutcome(Dimensor &engine, QObject *context, Outcome *o, bool echo);
// The result object: result, scanComplete, dimensions, frontReferencedLength,
// kingpinPosition, lightCurtainLength, maxSpeed, frames, processing.
QJsonObject outcomeJson(const Outcome &o);
// The result for a person, in the station's words.
void printOutcome(const Outcome &o);
void printText(const QString &text);
