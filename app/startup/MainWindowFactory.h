#pragma once
// What a successful login opens: the main window with the outside parties it talks to.

class QWidget;

// Creates the main window with the station's outside parties (LED board, cameras,
// supervision service, vehicle-information source, record reporter, and the command
// channel in network control mode); it deletes itself when closed.
QWidget *openMainWindow();
