#pragma once
// The supervision service's documents and answers as plain functions: the six request
// documents, the percent encoding their values travel in, and the reader of the answer
// document. Nothing here touches the network, a setting or the clock; callers pass times.
#include "station/form/VehicleForm.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

namespace supervision {

enum class Interface { ServerTime, VehicleQuery, InspectionStart, PhotoTrigger, DimensionResult, InspectionEnd };

// "18C50", "18R03", "18C55", "18S04", "18C81", "18C58".
QString interfaceId(Interface i);
// writeObjectOut for the four notices, queryObjectOut for the two queries.
bool isWrite(Interface i);

// UTF-8 bytes with every byte outside the RFC 3986 unreserved set as "%XX" (upper case).
QString percentEncodeUtf8(const QString &text);
// The reverse; a '%' not followed by two hexadecimal digits stays as it is, and bytes that
// are no valid UTF-8 become replacement characters.
QString percentDecodeUtf8(const QString &text);
// &, <, >, " and ' as entities.
QString xmlEscaped(const QString &text);

// The inspection's data every notice carries, taken from a form snapshot and the
// station's settings fields at the time of the call.
struct InspectionData
{
    QString jylsh;    // le_Serialnumber
    QString jyjgbh;   // lejyjgbh
    QString jcxdh;    // edit_linecode
    QString jycs;     // le_CheckNo
    QString hpzl;     // cb_PlateNoType current text
    QString hphm;     // le_plateNo
    QString clsbdh;   // le_VIN
    QString gwjysbbh; // legwjysbbh

    static InspectionData from(const VehicleForm &form, const StationIdentity &station);
};

// "18C50": the server time; babh is empty in every call the station makes.
QString serverTimeDocument(const QString &babh);
// "18R03": the registered vehicle of one inspection. Values are XML-escaped, hphm is
// percent-encoded.
QString vehicleQueryDocument(const QString &jyjgbh, const QString &jylsh, const QString &hphm,
                             const QString &hpzl, const QString &clsbdh, const QString &sqip);
// "18C55": inspection started at `kssj`.
QString inspectionStartDocument(const InspectionData &d, const QDateTime &kssj);
// "18S04": photo trigger of kind "0360" or "0361" at `pzcfsj`.
QString photoTriggerDocument(const InspectionData &d, const QString &zpzl, const QDateTime &pzcfsj);
// "18C81": measured length, width, height as shown, and "1" (pass) or "2" (fail).
QString dimensionResultDocument(const InspectionData &d, const QString &cwkc, const QString &cwkk,
                                const QString &cwkg, const QString &clwkccpd);
// "18C58": inspection finished; `jssj` is the time of saving.
QString inspectionEndDocument(const InspectionData &d, const QDateTime &jssj);

// Largest answer document read and its deepest nesting; anything beyond is unparsable.
constexpr int kMaxAnswerBytes = 256 * 1024;
constexpr int kMaxAnswerDepth = 16;

// The answer document (the result string of either operation).
struct Answer
{
    enum class Kind { Document, Empty, Unparsable };
    Kind kind = Kind::Empty;
    QString rootName;                // local name of the root element
    QString code;                    // head's "code"
    QString message;                 // head's "message", when there is one
    bool hasRecord = false;          // body has a first child
    QMap<QString, QString> record;   // that child's elements by name

    bool success() const { return kind == Kind::Document && code == QLatin1String("1"); }
};

// Reads the result string as UTF-8 XML; at most kMaxAnswerBytes and kMaxAnswerDepth. A
// result that is the document percent-encoded (it starts with "%3C") is decoded first.
Answer readAnswer(const QByteArray &utf8);

// "18C50": the "sj" text of a successful answer, an empty text otherwise.
QString serverTimeOf(const Answer &a);

// "18R03": writes the answer's record into the form (a missing element empties its
// field; the plate only replaces a text shorter than 5 characters) and tells whether the
// inspection items include "M1". Nothing is written unless the answer's code is "1".
bool applyVehicleRecord(const Answer &a, VehicleForm &form);

// A server time "yyyy-MM-dd HH:mm:ss" as local time; invalid unless every field is in
// range (31 February or 24:00:00 are refused, never rolled over).
QDateTime parseServerTime(const QString &text);

} // namespace supervision
