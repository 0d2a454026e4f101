/*
 * Builds the paths of the order and result flag files from the command folder, and reads the order
 * file into a VehicleForm. readOrder opens the file through QSettings with CommandIniFormat and
 * reads every value from one section. It maps the check type and vehicle type to a combo-box index
 * and text; any other missing key leaves an empty text or "0".
 */
#include "integration/command/OrderFile.h"
#include "integration/IntegrationLog.h"

#include "platform/DrivePathMap.h"
#include "station/command/CommandIniFormat.h"

#include <QFileInfo>
#include <QSettings>

namespace orderfile {

QString orderFilePath(const QString &commandFolder)
{
    // The file name is joined to the folder first, so DrivePathMap::toLocal maps the whole path.
    return platform::DrivePathMap::toLocal(commandFolder + QStringLiteral("/TestCmd.flag"));
}

QString resultFilePath(const QString &commandFolder)
{
    return platform::DrivePathMap::toLocal(commandFolder + QStringLiteral("/TestResult.flag"));
}

int matchVehicleType(const QStringList &entries, const QString &name)
{
    // mid(4) skips the first four characters. For example, the entry "K11 Bus" gives "Bus", which
    // matches the name "Bus". The first match wins. When nothing matches, the result is 0, the
    // same as a real match at index 0.
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].mid(4).trimmed() == name)
            return i;
    return 0;
}

bool readOrder(const QString &path, VehicleForm &form, const QStringList &vehicleTypes, QString *lineCode)
{
    // A missing path or a directory returns false here. QSettings would otherwise open an empty
    // settings object without reporting an error.
    if (!QFileInfo(path).isFile())
        return false;
    QSettings order(path, CommandIniFormat::format());
    if (order.status() != QSettings::NoError) {
        qCWarning(lcChannel).noquote() << "order file" << path << "unreadable";
        return false;
    }
    order.beginGroup(QStringLiteral("检测信息"));
    // "a, b" reads as a list in this format; the host meant the text.
    auto text = [&order](const char *key, const char *def) {
        const QVariant v = order.value(QString::fromUtf8(key), QString::fromUtf8(def));
        // A value that the format split into a list is joined again with ", ".
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString();
    };
    form.le_Serialnumber.text = text("检验流水号", "");
    if (lineCode)
        *lineCode = text("检测线号", "");
    // Only the exact text 否 selects InUse; any other text, including an empty or missing key,
    // gives NewVehicle.
    const CheckType check = text("是否新车", "") == QStringLiteral("否") ? CheckType::InUse : CheckType::NewVehicle;
    form.cb_CheckType.index = int(check);
    // QList::value returns an empty string when the index is outside the list.
    form.cb_CheckType.text = CheckTypeEntries().value(int(check));
    form.le_plateNo.text = text("车牌号码", "");
    form.le_VIN.text = text("底盘号码", "");
    const int type = matchVehicleType(vehicleTypes, text("车辆类型", ""));
    form.cb_VehicleType.index = type;
    // With an empty vehicle-type list the index is 0 and the text is empty.
    form.cb_VehicleType.text = vehicleTypes.value(type);
    form.le_VehicleOwner.text = text("车主单位", "");
    form.le_length.text = text("出厂长", "0");
    form.le_width.text = text("出厂宽", "0");
    form.le_height.text = text("出厂高", "0");
    form.le_CheckNo.text = text("检测次数", "0");
    form.le_TotalWeight.text = text("出厂重量", "0");
    form.le_AxisDis1.text = text("一二轴轴距", "0");
    form.le_AxisDis2.text = text("二三轴轴距", "0");
    form.le_AxisDis3.text = text("三四轴轴距", "0");
    form.le_AxisDis4.text = text("四五轴轴距", "0");
    form.le_CargoboxLength.text = text("货箱出厂长", "0");
    form.le_CargoboxWidth.text = text("货箱出厂宽", "0");
    form.le_CargoboxHeight.text = text("货箱出厂高", "0");
    // One board-height value fills both fender fields.
    const QString board = text("栏板高度", "0");
    form.le_LeftFender.text = board;
    form.le_RightFender.text = board;
    return true;
}

} // namespace orderfile
