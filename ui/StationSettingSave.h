#pragma once
// The "设置" button of the settings page's "用户信息" tab: stores the station name and
// lane code in SETTING and confirms with "提示" / "设置保存成功". A failure is only logged.
#include <QDateTime>
#include <QString>

class QWidget;

bool saveStationSetting(QWidget *page, const QString &dept, const QString &linecode,
                        const QDateTime &now = QDateTime::currentDateTime());
