#pragma once

// Conversions between the calculators' units (millimetres for sizes, micrometres for the ISO 286
// deviations) and the scene unit, through the metres per unit of the scene unit.

double millimetresToSceneUnit(double millimetres, int sceneUnit);
double micrometresToSceneUnit(double micrometres, int sceneUnit);
double sceneUnitToMillimetres(double value, int sceneUnit);
