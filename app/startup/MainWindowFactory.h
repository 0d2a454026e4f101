#pragma once
// What a successful login opens: the main window with the outside parties it talks to.
#include "integration/StationServices.h"

class QWidget;

// The LED board, cameras, supervision service, vehicle-information source and record
// reporter of this station; parts not built here stay the Null ("absent") ones.
StationServices makeStationServices();

// Creates the main window with makeStationServices(); it deletes itself when closed.
QWidget *openMainWindow();
