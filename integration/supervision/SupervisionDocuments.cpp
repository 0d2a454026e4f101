/*
 * Builds the supervision service's request documents as strings and reads its answer documents
 * into an Answer. The request builders chain Elements, which appends "<name>value</name>" runs:
 * enc percent-encodes a value and add takes text the caller has already escaped. The four notices
 * wrap the run in root/vehispara, and the two queries wrap it in root/QueryCondition under an XML
 * declaration. readAnswer turns the answer bytes into a small Node tree through parseTree, then
 * lifts the head's code and message and the body's first record into flat fields. serverTimeOf and
 * applyVehicleRecord read those fields, and parseServerTime checks the time text a server-time
 * answer carries.
 */
#include "integration/supervision/SupervisionDocuments.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

namespace supervision {

QString interfaceId(Interface i)
{
    switch (i) {
    case Interface::ServerTime: return QStringLiteral("18C50");
    case Interface::VehicleQuery: return QStringLiteral("18R03");
    case Interface::InspectionStart: return QStringLiteral("18C55");
    case Interface::PhotoTrigger: return QStringLiteral("18S04");
    case Interface::DimensionResult: return QStringLiteral("18C81");
    case Interface::InspectionEnd: return QStringLiteral("18C58");
    }
    // Reached only for a value outside the listed enumerators, which yields an empty id.
    return QString();
}

bool isWrite(Interface i)
{
    // Every interface except the two queries counts as a write.
    return i != Interface::ServerTime && i != Interface::VehicleQuery;
}

QString percentEncodeUtf8(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Only the unreserved set passes through. A space becomes "%20", and "é" (UTF-8 bytes C3
        // A9) becomes "%C3%A9".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // High nibble then low nibble, upper-case digits: byte 0x3A gives "%3A".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The output holds only ASCII, so Latin-1 conversion is lossless.
    return QString::fromLatin1(out);
}

namespace {

// Gives the digit's value, or -1 for anything that is not a hexadecimal digit, so the caller can
// test both digits before consuming them.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString percentDecodeUtf8(const QString &text)
{
    // Characters outside the escapes are kept as their own UTF-8 bytes, so a mixed text
    // decodes to the same characters.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // An escape is taken only when two hex digits follow. "%4" at the end, or "%G1", is copied
        // character by character.
        if (text[i] == QLatin1Char('%') && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            // Bytes are collected first and decoded together, because one character may span
            // several escapes ("%C3%A9").
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += QString(text[i]).toUtf8();
        }
    }
    return QString::fromUtf8(bytes);
}

QString xmlEscaped(const QString &text)
{
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced here: "it's" becomes
    // "it&#39;s".
    QString out = text.toHtmlEscaped(); // &, <, >, "
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

// Copies the texts as they are now, so later edits to the form do not change a notice built from
// this snapshot.
InspectionData InspectionData::from(const VehicleForm &form, const StationIdentity &station)
{
    InspectionData d;
    d.jylsh = form.le_Serialnumber.text;
    d.jyjgbh = station.jyjgbh;
    d.jcxdh = station.linecode;
    d.jycs = form.le_CheckNo.text;
    d.hpzl = form.cb_PlateNoType.text;
    d.hphm = form.le_plateNo.text;
    d.clsbdh = form.le_VIN.text;
    d.gwjysbbh = station.gwjysbbh;
    return d;
}

namespace {

const QString kQueryHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
const QString kWriteHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><vehispara>");
const QString kWriteTail = QStringLiteral("</vehispara></root>");
const QString kSecondsFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Builds "<name>value</name>" runs in order.
class Elements
{
public:
    Elements &add(const char *name, const QString &value)
    {
        const QString n = QLatin1String(name);
        m_text += QLatin1Char('<') + n + QLatin1Char('>') + value + QLatin1String("</") + n + QLatin1Char('>');
        return *this;
    }
    // Percent-encoding leaves no '<' or '&' in the value, so no XML escaping is needed on top of
    // it.
    Elements &enc(const char *name, const QString &value) { return add(name, percentEncodeUtf8(value)); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace

// babh is the only value and is XML-escaped rather than percent-encoded.
QString serverTimeDocument(const QString &babh)
{
    return kQueryHead + QStringLiteral("<root><QueryCondition><babh>") + xmlEscaped(babh)
        + QStringLiteral("</babh></QueryCondition></root>");
}

QString vehicleQueryDocument(const QString &jyjgbh, const QString &jylsh, const QString &hphm,
                             const QString &hpzl, const QString &clsbdh, const QString &sqip)
{
    // Typed values could otherwise close an element and add their own.
    Elements e;
    // Only hphm is percent-encoded; the other values are sent as entity-escaped text.
    e.add("jyjgbh", xmlEscaped(jyjgbh))
        .add("jylsh", xmlEscaped(jylsh))
        .enc("hphm", hphm)
        .add("hpzl", xmlEscaped(hpzl))
        .add("clsbdh", xmlEscaped(clsbdh))
        .add("sqip", xmlEscaped(sqip));
    return kQueryHead + QStringLiteral("<root><QueryCondition>") + e.text()
        + QStringLiteral("</QueryCondition></root>");
}

QString inspectionStartDocument(const InspectionData &d, const QDateTime &kssj)
{
    Elements e;
    e.enc("jylsh", d.jylsh)
        .enc("jyjgbh", d.jyjgbh)
        .enc("jcxdh", d.jcxdh)
        .enc("jycs", d.jycs)
        .enc("hpzl", d.hpzl)
        .enc("hphm", d.hphm)
        .enc("clsbdh", d.clsbdh)
        .enc("gwjysbbh", d.gwjysbbh)
        .enc("jyxm", QStringLiteral("M1"))
        .add("kssj", kssj.toString(kSecondsFormat));
    return kWriteHead + e.text() + kWriteTail;
}

QString photoTriggerDocument(const InspectionData &d, const QString &zpzl, const QDateTime &pzcfsj)
{
    Elements e;
    e.enc("jylsh", d.jylsh)
        .enc("jyjgbh", d.jyjgbh)
        .enc("jycs", d.jycs)
        .enc("jcxdh", d.jcxdh)
        .enc("hpzl", d.hpzl)
        .enc("hphm", d.hphm)
        .enc("clsbdh", d.clsbdh)
        .enc("jyxm", QStringLiteral("M1"))
        .enc("zpzl", zpzl)
        .add("pzcfsj", pzcfsj.toString(kSecondsFormat));
    return kWriteHead + e.text() + kWriteTail;
}

QString dimensionResultDocument(const InspectionData &d, const QString &cwkc, const QString &cwkk,
                                const QString &cwkg, const QString &clwkccpd)
{
    Elements e;
    e.enc("jylsh", d.jylsh)
        .enc("jyjgbh", d.jyjgbh)
        .enc("jcxdh", d.jcxdh)
        .add("jyxm", QStringLiteral("M1"))
        .enc("jycs", d.jycs)
        .enc("hpzl", d.hpzl)
        .enc("hphm", d.hphm)
        .enc("clsbdh", d.clsbdh)
        .enc("gwjysbbh", d.gwjysbbh)
        .enc("cwkc", cwkc)
        .enc("cwkk", cwkk)
        .enc("cwkg", cwkg)
        .enc("clwkccpd", clwkccpd);
    return kWriteHead + e.text() + kWriteTail;
}

QString inspectionEndDocument(const InspectionData &d, const QDateTime &jssj)
{
    Elements e;
    e.enc("jylsh", d.jylsh)
        .enc("jyjgbh", d.jyjgbh)
        .enc("jcxdh", d.jcxdh)
        .enc("jycs", d.jycs)
        .enc("jyxm", QStringLiteral("M1"))
        .enc("hpzl", d.hpzl)
        .enc("hphm", d.hphm)
        .enc("clsbdh", d.clsbdh)
        .enc("gwjysbbh", d.gwjysbbh)
        .enc("jssj", jssj.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return kWriteHead + e.text() + kWriteTail;
}

namespace {

struct Node
{
    QString name;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    const Node *firstChild() const { return children.empty() ? nullptr : children.front().get(); }
    const Node *child(const QString &n) const
    {
        for (const auto &c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
    // Depth-first and in document order: the first match wins, even when it sits deeper than a
    // later sibling.
    const Node *descendant(const QString &n) const
    {
        for (const auto &c : children) {
            if (c->name == n)
                return c.get();
            if (const Node *d = c->descendant(n))
                return d;
        }
        return nullptr;
    }
};

// A small tree of the document, refusing anything deeper than kMaxAnswerDepth.
std::unique_ptr<Node> parseTree(const QByteArray &utf8)
{
    QXmlStreamReader xml(utf8);
    std::unique_ptr<Node> root;
    std::vector<Node *> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // With 16 elements already open, a 17th nested start element rejects the whole
            // document.
            if (int(open.size()) >= kMaxAnswerDepth)
                return nullptr;
            auto node = std::make_unique<Node>();
            node->name = xml.name().toString();
            Node *raw = node.get();
            if (open.empty()) {
                // A second top-level element makes the document unparsable rather than being
                // dropped.
                if (root)
                    return nullptr;
                root = std::move(node);
            } else {
                open.back()->children.push_back(std::move(node));
            }
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::DTD:
            return nullptr; // the service sends none; declared entities could only inflate the answer
        case QXmlStreamReader::Characters:
            // Text is added only to the innermost open element, so a parent's text never includes
            // its children's text.
            if (!open.empty())
                open.back()->text += xml.text();
            break;
        default:
            break;
        }
    }
    // A reader error such as an unclosed tag or stray text also yields no tree.
    if (xml.hasError() || !root)
        return nullptr;
    return root;
}

} // namespace

Answer readAnswer(const QByteArray &utf8)
{
    Answer a;
    if (utf8.trimmed().isEmpty()) {
        a.kind = Answer::Kind::Empty;
        return a;
    }
    // The size limit applies to the bytes as received, before any percent-decoding.
    if (utf8.size() > kMaxAnswerBytes) {
        a.kind = Answer::Kind::Unparsable;
        return a;
    }
    // Some services send the whole document percent-encoded; it is read as the same document.
    const QByteArray trimmed = utf8.trimmed();
    const bool encoded = trimmed.startsWith("%3C") || trimmed.startsWith("%3c");
    // Only the encoded form is parsed trimmed; plain XML goes to the reader untouched.
    const std::unique_ptr<Node> root = parseTree(encoded ? QByteArray::fromPercentEncoding(trimmed) : utf8);
    if (!root) {
        a.kind = Answer::Kind::Unparsable;
        return a;
    }
    a.kind = Answer::Kind::Document;
    a.rootName = root->name;
    if (const Node *head = root->firstChild()) {
        // The head may itself be the code element; otherwise the first code anywhere beneath it is
        // used.
        if (const Node *code = head->name == QLatin1String("code") ? head : head->descendant(QStringLiteral("code")))
            a.code = code->text.trimmed();
        // message is searched only below the head, never in the head element itself.
        if (const Node *message = head->descendant(QStringLiteral("message")))
            a.message = message->text;
    }
    if (const Node *body = root->child(QStringLiteral("body"))) {
        // Only the body's first child is read as the record, and only its direct children become
        // fields.
        if (const Node *record = body->firstChild()) {
            a.hasRecord = true;
            for (const auto &field : record->children)
                if (!a.record.contains(field->name))
                    a.record.insert(field->name, field->text);
        }
    }
    return a;
}

QString serverTimeOf(const Answer &a)
{
    // A failed or non-"1" answer gives an empty but non-null text, which callers distinguish from
    // the null text of a failed call.
    return a.success() ? a.record.value(QStringLiteral("sj")) : QString(QLatin1String(""));
}

bool applyVehicleRecord(const Answer &a, VehicleForm &form)
{
    if (!a.success())
        return false;
    // A missing element gives an empty string, which then empties that field.
    auto v = [&a](const char *name) { return a.record.value(QLatin1String(name)); };
    // A plate of at least 5 characters already typed in is kept as it is.
    if (form.le_plateNo.text.size() < 5)
        form.le_plateNo.text = v("hphm");
    form.le_VIN.text = v("clsbdh");
    form.cb_VehicleType.text = v("cllx");
    form.le_VehicleOwner.text = v("syr");
    form.le_length.text = v("cwkc");
    form.le_width.text = v("cwkk");
    form.le_height.text = v("cwkg");
    form.le_Serialnumber.text = v("jylsh");
    form.le_CheckNo.text = v("jycs");
    form.le_TotalWeight.text = v("zbzl");
    form.le_AxisDis1.text = v("zj");
    form.le_CargoboxLength.text = v("hxnbcd");
    form.le_CargoboxWidth.text = v("hxnbkd");
    form.le_CargoboxHeight.text = v("hxnbgd");
    form.le_LeftFender.text = v("hxnbgd");
    form.le_RightFender.text = v("hxnbgd");
    // The check is a substring test, so a jyxm of "F1M1" also returns true.
    return v("jyxm").contains(QLatin1String("M1"));
}

QDateTime parseServerTime(const QString &text)
{
    // Fixed positions as the service writes them; the separators must be where they belong.
    if (text.size() != 19 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') || text[10] != QLatin1Char(' ')
        || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return QDateTime();
    // Each character is checked as a digit, so a sign such as "+1", which toInt would accept, is
    // refused.
    auto number = [&text](int from, int count, bool *ok) {
        const QString part = text.mid(from, count);
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                *ok = false;
        return part.toInt();
    };
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    // QDate and QTime reject out-of-range fields such as day 31 in February or hour 24 instead of
    // rolling them over.
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    const QDateTime local(date, time, Qt::LocalTime);
    // A time inside a daylight-saving gap does not exist locally.
    if (!local.isValid() || local.time() != time || local.date() != date)
        return QDateTime();
    return local;
}

} // namespace supervision
