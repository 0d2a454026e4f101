#pragma once
// Start-up's update step: runs the update checker with the station's message presenter
// and, when the updater takes over, keeps the checker and its connection alive through
// the 1000 ms before the station ends, with events flowing so "ReadyUpdate" goes out.
class UpdateStep
{
public:
    // True when an update takes over and the station must end.
    static bool run();
};
