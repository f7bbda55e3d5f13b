#include "metrology/ToleranceUnits.h"

#include "scene/Units.h"

double millimetresToSceneUnit(double millimetres, int sceneUnit)
{
    return millimetres / (units::metresPer(sceneUnit) * 1000.0);
}

double micrometresToSceneUnit(double micrometres, int sceneUnit)
{
    return micrometres * (1e-6 / units::metresPer(sceneUnit));
}

double sceneUnitToMillimetres(double value, int sceneUnit)
{
    return value * (units::metresPer(sceneUnit) * 1000.0);
}
