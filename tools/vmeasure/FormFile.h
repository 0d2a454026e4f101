#pragma once
// What the form subcommands share: reading a form file, the verdicts and the save outcome
// as JSON and as text, and operator messages on standard error.
#include "station/form/OperatorMessages.h"
#include "station/form/VehicleForm.h"
#include "station/judgement/Judgement.h"
#include "station/store/MeasurementStore.h"

#include <QJsonObject>
#include <QString>

// Reads FILE, a JSON object of form fields by widget name; false with `error`.
bool loadFormFile(const QString &path, VehicleForm *form, QString *error);
// The same, saying what is wrong on standard error.
bool loadFormFileOrComplain(const QString &path, VehicleForm *form);

QJsonObject verdictsJson(const ResultVerdicts &v);
QJsonObject saveJson(const SaveOutcome &out, const VehicleForm &form);
// "长 合格 (+0.30 %)" … one line per judged item.
QString verdictsText(const ResultVerdicts &v);

// Boxes go to standard error; the clash question is answered with `replace`.
class ConsoleMessages : public OperatorMessages
{
public:
    explicit ConsoleMessages(bool replace) : m_replace(replace) {}
    void information(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text) override;

private:
    bool m_replace;
};

// Exit code of a save: 0 stored, else the status code (7, 8, 10).
int saveExitCode(const SaveOutcome &out);
