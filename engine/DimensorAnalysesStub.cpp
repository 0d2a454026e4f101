// Placeholders for the side-board, floor, trailer and kingpin analyses: they change
// nothing, so the pipeline reports the values the record reader left (0).
#include "engine/Dimensor.h"

bool Dimensor::analyseSideBoards(int)
{
    return false;
}

bool Dimensor::analyseFloor()
{
    return false;
}

bool Dimensor::computeCargoLength(int, int)
{
    return false;
}

bool Dimensor::analyseBoxTrailer(int)
{
    return false;
}

void Dimensor::analyseDumpFlatbed()
{
}

bool Dimensor::analyseFlatbed(int, int)
{
    return false;
}

bool Dimensor::readLightCurtainRecord(const std::string &)
{
    m_kingpinPosition = 0;
    m_lightCurtainLength = 0;
    return false;
}
