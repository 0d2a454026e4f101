/*
 * Moves a VehicleForm to and from JSON for the headless tools. toJson writes every text field and
 * combo box from the form's own name lists, plus the workflow state. fromJson walks the object's
 * keys and looks each one up among the text fields, then the combo boxes, then the fixed state
 * names. Any key left over is listed as unknown.
 */
#include "station/form/FormJson.h"

#include <QJsonArray>

namespace formjson {

namespace {

// The entries of the combo boxes with fixed lists, so an index gives its text and back.
QStringList entriesOf(const QString &name)
{
    if (name == QLatin1String("cb_CheckType"))
        return CheckTypeEntries();
    if (name == QLatin1String("cb_StartAxis"))
        return StartAxisEntries();
    if (name == QLatin1String("cb_PlateNoType"))
        return PlateTypeCodes();
    // The editable cb_VehicleType and any other name have no fixed list, so a number gives them
    // empty text and a string leaves their index as it was.
    return {};
}

} // namespace

QJsonObject toJson(const VehicleForm &form)
{
    QJsonObject o;
    for (const auto &f : form.textFields())
        o[f.first] = f.second->text;
    for (const auto &c : form.choices())
        o[c.first] = QJsonObject{{QStringLiteral("index"), c.second->index},
                                 {QStringLiteral("text"), c.second->text}};
    o[QStringLiteral("imageName")] = form.imageName;
    o[QStringLiteral("recordBase")] = form.recordBase;
    o[QStringLiteral("category")] = form.category;
    o[QStringLiteral("offlineTest")] = form.offlineTest;
    o[QStringLiteral("SavedRecordShown")] = form.SavedRecordShown;
    o[QStringLiteral("SavedRecordTime")] = form.SavedRecordTime;
    QJsonArray images;
    for (const QString &i : form.SavedRecordImages)
        images.append(i);
    o[QStringLiteral("SavedRecordImages")] = images;
    return o;
}

bool fromJson(const QJsonObject &object, VehicleForm *form, QStringList *unknown, QString *error)
{
    auto bad = [error](const QString &key) {
        if (error)
            *error = QStringLiteral("%1: unexpected value type").arg(key);
        return false;
    };
    // QJsonObject iterates its keys in sorted order and a wrong type returns at once, so every key
    // sorted before the bad one is already written into the form.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (FormField *f = form->textField(key)) {
            if (v.isString())
                f->text = v.toString();
            else if (v.isDouble())
                f->text = QString::number(v.toDouble(), 'g', 15);
            else
                return bad(key);
        } else if (FormChoice *c = form->choice(key)) {
            const QStringList entries = entriesOf(key);
            if (v.isString()) {
                c->text = v.toString();
                // A text outside the fixed list is still kept, with the old index left in place.
                if (entries.contains(c->text))
                    c->index = int(entries.indexOf(c->text));
            } else if (v.isDouble()) {
                c->index = v.toInt();
                c->text = c->index >= 0 && c->index < entries.size() ? entries[c->index] : QString();
            } else if (v.isObject()) {
                const QJsonObject co = v.toObject();
                // A member missing from the object keeps the form's current index or text.
                c->index = co.value(QStringLiteral("index")).toInt(c->index);
                c->text = co.value(QStringLiteral("text")).toString(c->text);
            } else {
                return bad(key);
            }
        } else if (key == QLatin1String("imageName")) {
            // These state keys take no type check: a value of another type reads as 0, false or an
            // empty string.
            form->imageName = v.toString();
        } else if (key == QLatin1String("recordBase")) {
            form->recordBase = v.toString();
        } else if (key == QLatin1String("category")) {
            form->category = v.toInt();
        } else if (key == QLatin1String("offlineTest")) {
            form->offlineTest = v.toBool();
        } else if (key == QLatin1String("SavedRecordShown")) {
            form->SavedRecordShown = v.toBool();
        } else if (key == QLatin1String("SavedRecordTime")) {
            form->SavedRecordTime = v.toString();
        } else if (key == QLatin1String("SavedRecordImages")) {
            const QJsonArray a = v.toArray();
            // Exactly four image slots are filled: missing array entries blank their slot, entries
            // past the fourth are dropped, and a non-array gives four blanks.
            for (int i = 0; i < 4; ++i)
                form->SavedRecordImages[size_t(i)] = i < a.size() ? a[i].toString() : QString();
        } else if (unknown) {
            unknown->append(key);
        }
    }
    return true;
}

} // namespace formjson
