#pragma once
// One passage's result as the engine reports it, collected from its signals and printed
// the same way by every vmeasure subcommand (text for a person, or one JSON object).
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class Dimensor;

struct Outcome
{
    QString result = QStringLiteral("file-read-failed");
    bool complete = false;
    bool finished = false; // ScanComplete or one of the failures seen
    QString abortText;     // PassageAborted: the operator's message
    int values[7] = {};
    QString imageName;
    QStringList processing;
};

// Fills `o` from the engine's signals, delivered in `context`'s thread; with `echo` each
// Processing text is printed as it comes.
void collectOutcome(Dimensor &engine, QObject *context, Outcome *o, bool echo);
// The result object: result, scanComplete, dimensions, frontReferencedLength,
// kingpinPosition, lightCurtainLength, maxSpeed, frames, processing.
QJsonObject outcomeJson(const Outcome &o, const Dimensor &engine);
// The result for a person, in the station's words.
void printOutcome(const Outcome &o, const Dimensor &engine);
void printText(const QString &text);
