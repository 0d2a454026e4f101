#pragma once
// Stands where the main window will be: after a successful login it says who is logged
// in and that the measuring window is not part of this build yet. It measures nothing.
#include <QWidget>

class PlaceholderMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(QWidget *parent = nullptr);
};
