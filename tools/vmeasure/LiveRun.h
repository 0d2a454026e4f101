#pragma once
// vmeasure live: the station's measuring loop without its window.
#include <QStringList>

int runLive(const QStringList &args);
