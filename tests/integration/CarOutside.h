#pragma once
// The result database's table as a SQL Server schema has it (unquoted names, fixed-width
// columns), for the tests that stand a PostgreSQL server in for it; each adds its own rows.
#include <QString>

inline QString carOutsideTable()
{
    return QStringLiteral(R"(
create table CarOutside (
  JCLSH char(25) primary key, CPHM char(12), HMZL char(2), IsNewCar char(2), CLLX char(30), FDJH char(30),
  CZDW char(40), JCCS char(4), CCLength char(8), CCWidth char(8), CCHeight char(8), CCWeight char(8),
  HXCCLength char(8), HXCCWdith char(8), HXCCHeight char(8), ONETWO char(8), TWOTHREE char(8),
  TJREEFOUR char(8), FOURFIVE char(8),
  Length varchar(12), Width varchar(12), Height varchar(12), LengthBFB varchar(12), WidthBFB varchar(12),
  HeightBFB varchar(12), LengthPD varchar(6), WidthPD varchar(6), HeightPD varchar(6), ONETWOR varchar(12),
  TWOTHREER varchar(12), TJREEFOURR varchar(12), FOURFIVER varchar(12), Weight varchar(12),
  Readflag int default 0, WriteTime varchar(20));
)");
}
