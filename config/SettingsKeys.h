/*
 * Declares the station's settings keys as compile-time constants in namespace keys. Each entry
 * pairs a store, a group/name path, a value type and a default kept as text, and notes the reader
 * that uses that default. The V1.0 entries live in a native store: all of them in the station's,
 * except UpdaterExePath, which lives in the update checker's. The Calibration, TCP, Connection,
 * Serial, LidarType, CML, ODS, LED, ResultDB and Platform entries live in the ini file.
 * StationSettings::setValue takes an entry as its key, as the vehicleout bench does. One path can
 * carry several entries, so an absent value reads back differently by entry: Calibration/FrontEnd
 * gives 500, 885 or 497.
 */
#pragma once
// Catalogue entries: where a key lives, its type and the default of the reader that uses
// it. A key read by several parts of the program with different defaults has one entry
// per default; each reader names the entry it uses.

namespace config {

// Station: native store "Dimensor"; Updater: the update checker's native store
// "AutoUpdater" (same application name); Ini: "DIR4azezAduzed.ini".
enum class Store { Station, Updater, Ini };
// Number is used by LimitVelocity alone and Date by CurrentDate alone. Bool defaults are written
// as "0" or "1", the same text the vehicleout bench stores into CommandNetmode and AutoCheck.
enum class Type { Int, String, Bool, Number, Date };

// A literal aggregate of enumerators and string pointers, so each entry below can be an inline
// constexpr object defined in this header. Every translation unit that includes it shares one
// object per entry.
struct Key
{
    Store store;
    const char *path;   // "V1.0/Netmode" or "Calibration/LeftStart"
    Type type;
    // CurrentDate is the only entry with nullptr here; every other entry has a text default.
    const char *def;    // default as text; nullptr when the key has none
    const char *reader; // who reads with this default
};

} // namespace config

namespace keys {
using config::Key;
using config::Store;
using config::Type;

// ---- StationSettings, group V1.0 ---------------------------------------------------
inline constexpr Key CurrentPath{Store::Station, "V1.0/CurrentPath", Type::String, "", "start-up"};
// Both of these belong to the record counter; SerialNumber starts from 1.
inline constexpr Key CurrentDate{Store::Station, "V1.0/CurrentDate", Type::Date, nullptr, "record counter"};
inline constexpr Key SerialNumber{Store::Station, "V1.0/SerialNumber", Type::Int, "1", "record counter"};
// The only entry in the Updater store. Its path uses the same V1.0 group as the station keys, but
// it lives in the other native store.
inline constexpr Key UpdaterExePath{Store::Updater, "V1.0/UpdaterExePath", Type::String, "", "update checker (AutoUpdater store)"};
inline constexpr Key Netmode{Store::Station, "V1.0/Netmode", Type::Bool, "1", "login"};
inline constexpr Key ConnectNetmode{Store::Station, "V1.0/ConnectNetmode", Type::Bool, "1", "workflow"};
// The vehicleout bench writes "1" here and into AutoCheck before the window is built, turning on
// orders by command file and automatic checking.
inline constexpr Key CommandNetmode{Store::Station, "V1.0/CommandNetmode", Type::Bool, "1", "workflow"};
// The vehicleout bench points this at a folder in the lane directory and places each order there
// as the file TestCmd.flag.
inline constexpr Key CommandNetFilePath{Store::Station, "V1.0/CommandNetFilePath", Type::String, "c:/Program Files/", "command channel"};
inline constexpr Key AutoCheck{Store::Station, "V1.0/AutoCheck", Type::Bool, "0", "workflow"};
// The doubled backslash in the literal is one character, so the default holds a single backslash
// between drive and folder.
inline constexpr Key ImagePath{Store::Station, "V1.0/ImagePath", Type::String, "C:\\VMTemp", "cameras"};
inline constexpr Key MeasureMethod{Store::Station, "V1.0/MeasureMethod", Type::Int, "1", "workflow"};
inline constexpr Key MeasureFender{Store::Station, "V1.0/MeasureFender", Type::Bool, "0", "vehicle types"};
inline constexpr Key MeasureCargobox{Store::Station, "V1.0/MeasureCargobox", Type::Bool, "0", "vehicle types"};
// The axle distance reads these five entries together with AxisDistance in the ini file: two
// flags, an offset and a serial port with its baud rate.
inline constexpr Key CheckAxisDisatnce{Store::Station, "V1.0/CheckAxisDisatnce", Type::Bool, "0", "axle distance"};
inline constexpr Key AxisMeasurePinPos{Store::Station, "V1.0/AxisMeasurePinPos", Type::Bool, "0", "axle distance"};
inline constexpr Key OffsetWheelPin{Store::Station, "V1.0/OffsetWheelPin", Type::Int, "50", "axle distance"};
// Port numbers such as 3 here, 5 for the weight and 1 for the LED board are plain integers.
// SerialDevicePattern further down turns a COM number into a POSIX device, and its {n-1} places
// COM3 at /dev/ttyS2.
inline constexpr Key AxisDistancePort{Store::Station, "V1.0/AxisDistancePort", Type::Int, "3", "axle distance"};
inline constexpr Key AxisDistanceBaud{Store::Station, "V1.0/AxisDistanceBaud", Type::Int, "9600", "axle distance"};
inline constexpr Key MeasureWeight{Store::Station, "V1.0/MeasureWeight", Type::Bool, "0", "weight"};
inline constexpr Key CheckWeight{Store::Station, "V1.0/CheckWeight", Type::Bool, "0", "weight"};
inline constexpr Key WeightComPort{Store::Station, "V1.0/WeightComPort", Type::Int, "5", "weight"};
inline constexpr Key WeightBaud{Store::Station, "V1.0/WeightBaud", Type::Int, "4800", "weight"};
inline constexpr Key MeasureWeightFile{Store::Station, "V1.0/MeasureWeightFile", Type::String, "../GetWeight/Weight.txt", "weight"};
inline constexpr Key FrontCameraIP{Store::Station, "V1.0/FrontCameraIP", Type::String, "192.168.1.31", "cameras"};
inline constexpr Key RearCameraIP{Store::Station, "V1.0/RearCameraIP", Type::String, "192.168.1.32", "cameras"};
inline constexpr Key CameraUser{Store::Station, "V1.0/CameraUser", Type::String, "admin", "cameras"};
inline constexpr Key CameraPassword{Store::Station, "V1.0/CameraPassword", Type::String, "qoriva", "cameras"};
// The live picture of a camera without its vendor library: its HTTP JPEG snapshot,
// polled every interval with one request in flight ({address} = the camera's address).
inline constexpr Key CameraSnapshotUrl{Store::Station, "V1.0/CameraSnapshotUrl", Type::String, "http://{address}/snapshot.jpg", "cameras"};
// Both values are in milliseconds; the default time-out is ten default poll intervals, 2000
// against 200.
inline constexpr Key CameraPollInterval{Store::Station, "V1.0/CameraPollInterval", Type::Int, "200", "cameras (ms)"};
inline constexpr Key CameraTimeout{Store::Station, "V1.0/CameraTimeout", Type::Int, "2000", "cameras (ms)"};
inline constexpr Key Endpoint{Store::Station, "V1.0/Endpoint", Type::String, "http://127.0.0.1:9080/jcjklw/services/jcjkService?wsdl", "web service"};
inline constexpr Key Soap_action{Store::Station, "V1.0/Soap_action", Type::String, "http://127.0.0.1/queryObjectXml", "web service"};
inline constexpr Key Soap_action_w{Store::Station, "V1.0/Soap_action_w", Type::String, "http://127.0.0.1/writeObjectXml", "web service"};
inline constexpr Key Jyjgbh{Store::Station, "V1.0/Jyjgbh", Type::String, "4400000001", "web service"};
inline constexpr Key WebJkid{Store::Station, "V1.0/WebJkid", Type::String, "18C99", "web service"};
inline constexpr Key WebKey{Store::Station, "V1.0/WebKey", Type::String, "K01", "web service"};
inline constexpr Key Gwjysbbh{Store::Station, "V1.0/Gwjysbbh", Type::String, "44000000010001", "web service"};
inline constexpr Key Jkxlh{Store::Station, "V1.0/Jkxlh", Type::String, "TK3F9A0D2C7E1B4468D0E2F1A9C3B7D5E2", "web service"};
// The command channel reads four entries: ServerIP, ServerPort, LocalIP and LocalPort. LocalIP
// alone is shared with the front scanner.
inline constexpr Key ServerIP{Store::Station, "V1.0/ServerIP", Type::String, "127.0.0.1", "command channel"};
inline constexpr Key ServerPort{Store::Station, "V1.0/ServerPort", Type::Int, "7788", "command channel"};
inline constexpr Key LocalIP{Store::Station, "V1.0/LocalIP", Type::String, "127.0.0.1", "command channel, front scanner"};
inline constexpr Key LocalPort{Store::Station, "V1.0/LocalPort", Type::Int, "9966", "command channel"};
// Time-outs of every call to an outside party (supervision service, result database): the
// connection, and the whole call from sending to the last byte of the answer, in seconds.
inline constexpr Key PeerConnectTimeout{Store::Station, "V1.0/PeerConnectTimeout", Type::Int, "10", "supervision service, result database"};
// In seconds, like PeerConnectTimeout; the default call time-out of 30 is three times the connect
// time-out of 10.
inline constexpr Key PeerCallTimeout{Store::Station, "V1.0/PeerCallTimeout", Type::Int, "30", "supervision service, result database"};
// Seconds between two resends of the outbox entries that failed on the way.
inline constexpr Key OutboxRetryInterval{Store::Station, "V1.0/OutboxRetryInterval", Type::Int, "60", "outbox"};
// Passwords of the accounts a new database is created with (administrator 1001; test
// accounts 1004 and 1005). Only their MD5 digests reach the database; a station sets its
// own before the first start.
inline constexpr Key FirstRunAdminPassword{Store::Station, "V1.0/FirstRunAdminPassword", Type::String, "Dimensor1001", "database set-up"};
inline constexpr Key FirstRunUserPassword{Store::Station, "V1.0/FirstRunUserPassword", Type::String, "Dimensor1004", "database set-up"};
inline constexpr Key LmsAccessHash{Store::Station, "V1.0/LmsAccessHash", Type::String, "9C03B6E1", "LMS511 sensor"};

// ---- DIR4azezAduzed.ini ------------------------------------------------------------
inline constexpr Key LeftStart{Store::Ini, "Calibration/LeftStart", Type::Int, "265", "engine, side scanner"};
inline constexpr Key LeftEnd{Store::Ini, "Calibration/LeftEnd", Type::Int, "500", "engine, side scanner"};
inline constexpr Key LeftRotate{Store::Ini, "Calibration/LeftRotate", Type::Int, "0", "engine"};
inline constexpr Key RightStart{Store::Ini, "Calibration/RightStart", Type::Int, "265", "engine, side scanner"};
inline constexpr Key RightEnd{Store::Ini, "Calibration/RightEnd", Type::Int, "500", "engine, side scanner"};
inline constexpr Key RightRotate{Store::Ini, "Calibration/RightRotate", Type::Int, "0", "engine"};
inline constexpr Key LeftX{Store::Ini, "Calibration/LeftX", Type::Int, "6000", "engine"};
inline constexpr Key LeftY{Store::Ini, "Calibration/LeftY", Type::Int, "4500", "engine"};
inline constexpr Key RightX{Store::Ini, "Calibration/RightX", Type::Int, "6000", "engine"};
inline constexpr Key RightY{Store::Ini, "Calibration/RightY", Type::Int, "4500", "engine"};
inline constexpr Key HeightLeft{Store::Ini, "Calibration/HeightLeft", Type::Int, "3200", "side scanner"};
inline constexpr Key HeightRight{Store::Ini, "Calibration/HeightRight", Type::Int, "3200", "side scanner"};
inline constexpr Key OffsetLeft{Store::Ini, "Calibration/OffsetLeft", Type::Int, "-1708", "side scanner"};
// Same path as OffsetLeft with another default. While the ini file has no OffsetLeft, the side
// scanner works with -1708 and the calibration page reads -1700; OffsetRightPage does the same
// against 1708 and 1700.
inline constexpr Key OffsetLeftPage{Store::Ini, "Calibration/OffsetLeft", Type::Int, "-1700", "calibration page"};
inline constexpr Key OffsetRight{Store::Ini, "Calibration/OffsetRight", Type::Int, "1708", "side scanner"};
inline constexpr Key OffsetRightPage{Store::Ini, "Calibration/OffsetRight", Type::Int, "1700", "calibration page"};
inline constexpr Key HeightFront{Store::Ini, "Calibration/HeightFront", Type::Int, "3200", "front scanner (profile)"};
// When the key is absent, the front scanner reads 3200 and the settings page reads 4600.
inline constexpr Key HeightFrontPage{Store::Ini, "Calibration/HeightFront", Type::Int, "4600", "settings page"};
inline constexpr Key FrontStart{Store::Ini, "Calibration/FrontStart", Type::Int, "280", "engine (profile)"};
inline constexpr Key FrontStartPage{Store::Ini, "Calibration/FrontStart", Type::Int, "320", "settings page"};
inline constexpr Key FrontEnd{Store::Ini, "Calibration/FrontEnd", Type::Int, "500", "engine (profile)"};
// Calibration/FrontEnd has three entries: 500 for the engine, 885 for this entry's reader and 497
// for the settings page.
inline constexpr Key FrontEndRsl430{Store::Ini, "Calibration/FrontEnd", Type::Int, "885", "RSL430 client"};
inline constexpr Key FrontEndPage{Store::Ini, "Calibration/FrontEnd", Type::Int, "497", "settings page"};
inline constexpr Key FrontRotate{Store::Ini, "Calibration/FrontRotate", Type::Int, "0", "engine"};
inline constexpr Key FrontX{Store::Ini, "Calibration/FrontX", Type::Int, "5500", "engine"};
inline constexpr Key FrontXPage{Store::Ini, "Calibration/FrontX", Type::Int, "6000", "settings page"};
inline constexpr Key FrontY{Store::Ini, "Calibration/FrontY", Type::Int, "1900", "engine"};
inline constexpr Key FrontYPage{Store::Ini, "Calibration/FrontY", Type::Int, "1700", "settings page"};
// Front2Start has three defaults, and the engine itself uses two of them: 30000 on its first read
// and 21000 on its second. An absent key therefore reads differently the second time, while the
// settings page reads 5400.
inline constexpr Key Front2Start{Store::Ini, "Calibration/Front2Start", Type::Int, "30000", "engine first read, front scanner"};
inline constexpr Key Front2StartRest{Store::Ini, "Calibration/Front2Start", Type::Int, "21000", "engine second read"};
inline constexpr Key Front2StartPage{Store::Ini, "Calibration/Front2Start", Type::Int, "5400", "settings page"};
inline constexpr Key FrontFilterNum{Store::Ini, "Calibration/FrontFilterNum", Type::Int, "3", "front scanner"};
inline constexpr Key ODS2Scanner{Store::Ini, "Calibration/ODS2Scanner", Type::Int, "30000", "engine"};
inline constexpr Key MeasureStr{Store::Ini, "Calibration/MeasureStr", Type::Int, "1", "engine"};
inline constexpr Key MeasureStart{Store::Ini, "Calibration/MeasureStart ", Type::Int, "0", "engine, side scanner"};
inline constexpr Key HaveBK{Store::Ini, "Calibration/HaveBK", Type::Int, "0", "engine"};
inline constexpr Key MeasureType{Store::Ini, "Calibration/MeasureType", Type::Int, "0", "workflow"};
// Int rather than Bool, although its default is the same "1" a Bool would carry; the workflow and
// the LED board read it with this one default.
inline constexpr Key NotShowResult{Store::Ini, "Calibration/NotShowResult", Type::Int, "1", "workflow, LED board"};
inline constexpr Key AxisDistance{Store::Ini, "Calibration/AxisDistance", Type::Int, "0", "axle distance"};
inline constexpr Key IPLeft{Store::Ini, "TCP/IPLeft", Type::String, "192.168.60.3", "side scanner"};
inline constexpr Key IPRight{Store::Ini, "TCP/IPRight", Type::String, "192.168.60.4", "side scanner"};
inline constexpr Key IPFront{Store::Ini, "TCP/IPFront", Type::String, "192.168.60.5", "front scanner"};
inline constexpr Key Port{Store::Ini, "TCP/Port", Type::Int, "9008", "side scanner"};
inline constexpr Key FrontPort{Store::Ini, "TCP/FrontPort", Type::Int, "2111", "front scanner"};
// The scanners' link type and protocol are free text, with TCP and BINARY as defaults.
inline constexpr Key ConnectionType{Store::Ini, "Connection/Type", Type::String, "TCP", "scanners"};
inline constexpr Key ConnectionProtocol{Store::Ini, "Connection/Protocol", Type::String, "BINARY", "scanners"};
inline constexpr Key ComPortLeft{Store::Ini, "Serial/ComPortLeft", Type::String, "COM1", "side scanner"};
inline constexpr Key ComPortRight{Store::Ini, "Serial/ComPortRight", Type::String, "COM1", "side scanner"};
inline constexpr Key ComPortFront{Store::Ini, "Serial/ComPortFront", Type::String, "COM15", "front scanner"};
inline constexpr Key Baudrate{Store::Ini, "Serial/Baudrate", Type::Int, "57600", "scanners"};
inline constexpr Key LidarTypeFront{Store::Ini, "LidarType/Front", Type::Int, "0", "front scanner"};
// The light curtain reads its port as text, 7 by default, while the settings page reads 8.
inline constexpr Key CmlComPort{Store::Ini, "CML/ComPort", Type::String, "7", "light curtain"};
inline constexpr Key CmlComPortPage{Store::Ini, "CML/ComPort", Type::String, "8", "settings page"};
// Typed String although each default is a number.
inline constexpr Key CmlInterval{Store::Ini, "CML/Interval", Type::String, "5", "light curtain"};
inline constexpr Key CmlNumberOfRay{Store::Ini, "CML/NumberOfRay", Type::String, "12", "light curtain"};
inline constexpr Key OdsComPort{Store::Ini, "ODS/ComPort", Type::String, "2", "distance sensor"};
inline constexpr Key OdsBaudrate{Store::Ini, "ODS/Baudrate", Type::String, "115200", "distance sensor"};
inline constexpr Key LEDType{Store::Ini, "LED/LEDType", Type::Int, "1", "LED board"};
inline constexpr Key LEDPort{Store::Ini, "LED/LEDPort", Type::Int, "1", "LED board"};
inline constexpr Key LEDBaudrate{Store::Ini, "LED/LEDBaudrate", Type::Int, "57600", "LED board"};
// The only Number entry; the engine and the LED board read it with one shared default.
inline constexpr Key LimitVelocity{Store::Ini, "LED/LimitVelocity", Type::Number, "1389", "engine, LED board"};
inline constexpr Key ResultDbIP{Store::Ini, "ResultDB/IP", Type::String, "", "result database"};
inline constexpr Key SerialDevicePattern{Store::Ini, "Platform/SerialDevicePattern", Type::String, "/dev/ttyS{n-1}", "serial ports (POSIX device of a COM number)"};
inline constexpr Key ResultDbName{Store::Ini, "ResultDB/DBName", Type::String, "", "result database"};
// The result database's ODBC driver and login; Options are further "key=value;" attributes
// of the connection string (a port, FreeTDS's TDS_Version). The password is never logged.
inline constexpr Key ResultDbDriver{Store::Ini, "ResultDB/Driver", Type::String, "sql server", "result database"};
inline constexpr Key ResultDbUser{Store::Ini, "ResultDB/User", Type::String, "sa", "result database"};
inline constexpr Key ResultDbPassword{Store::Ini, "ResultDB/Password", Type::String, "dangelbrisk", "result database"};
inline constexpr Key ResultDbOptions{Store::Ini, "ResultDB/Options", Type::String, "", "result database"};
// 0: the supervision service's time is logged instead of set (simulated lanes, test benches).
inline constexpr Key SetSystemClock{Store::Ini, "Platform/SetSystemClock", Type::Bool, "1", "supervision service (clock)"};

} // namespace keys
