/*
 * Handles "resultdb fetch SERIAL": it reads the station's result-database settings and fetches the
 * row for the serial when they are enabled. It prints one indented JSON object holding the
 * settings summary, a status word and, only when the row is found, its values. Exit is 1 on bad
 * usage, 0 only for status "found", and 4 otherwise.
 */
#include "tools/vmeasure/IntegrationCommands.h"

#include "integration/resultdb/ResultDatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int runResultDb(const QStringList &args)
{
    if (args.size() != 2 || args[0] != QLatin1String("fetch")) {
        std::fputs("usage: vmeasure resultdb fetch SERIAL\n"
                   "  reads CarOutside's row through the station's ResultDB settings\n",
                   stderr);
        return 1;
    }
    const resultdb::Config config = resultdb::Config::fromStation();
    QJsonObject o{{QStringLiteral("enabled"), config.enabled()},
                  {QStringLiteral("connection"), config.connectionStringForLog()}};
    if (!config.enabled()) {
        o.insert(QStringLiteral("status"), QStringLiteral("off"));
    } else {
        const resultdb::Fetched row = resultdb::fetch(config, args[1]);
        // Indexed by the integer value of Fetched::Status, so these words must stay in the same
        // order as that enum.
        static const char *const names[] = {"found", "not found", "connection failed", "query failed"};
        o.insert(QStringLiteral("status"), QLatin1String(names[int(row.status)]));
        if (!row.error.isEmpty())
            o.insert(QStringLiteral("error"), row.error);
        QJsonObject values;
        for (auto it = row.values.cbegin(); it != row.values.cend(); ++it)
            values.insert(it.key(), it.value());
        if (row.status == resultdb::Fetched::Status::Found)
            o.insert(QStringLiteral("values"), values);
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Disabled settings give status "off" and so exit 4, the same as not found and both kinds of
    // failure.
    return o.value(QStringLiteral("status")).toString() == QLatin1String("found") ? 0 : 4;
}
