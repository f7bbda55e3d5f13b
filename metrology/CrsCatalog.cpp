#include "metrology/CrsCatalog.h"

namespace {

CrsDefinition preset(const char* utf8Name, const char* code, int kind, double a, double inverseFlattening,
                     double falseEasting)
{
    CrsDefinition d;
    d.name = QString::fromUtf8(utf8Name);
    d.code = QString::fromLatin1(code);
    d.kind = kind;
    d.a = a;
    d.f = 1.0 / inverseFlattening;
    d.centralMeridian = 39.0;
    d.falseEasting = falseEasting;
    d.falseNorthing = 0.0;
    d.scale = 1.0;
    d.latOrigin = 0.0;
    d.hasToWgs84 = false;
    d.positionVector = true;
    return d;
}

QVector<CrsDefinition> buildCatalog()
{
    constexpr double wgs84A = 6378137.0;
    constexpr double wgs84InvF = 298.257223563;
    constexpr double krassovskyA = 6378245.0;
    constexpr double krassovskyInvF = 298.3;
    return {
        preset("WGS84", "EPSG:4326", CrsDefinition::Geographic, wgs84A, wgs84InvF, 7500000.0),
        preset("Пулково-42", "EPSG:4284", CrsDefinition::Geographic, krassovskyA, krassovskyInvF, 7500000.0),
        preset("СК-42 зона 7", "SK42:7", CrsDefinition::TransverseMercator, krassovskyA, krassovskyInvF,
               7500000.0),
        preset("СК-63 зона 7", "SK63:7", CrsDefinition::TransverseMercator, krassovskyA, krassovskyInvF,
               7500000.0),
        preset("МСК (custom)", "MSK", CrsDefinition::TransverseMercator, krassovskyA, krassovskyInvF, 0.0),
    };
}

}  // namespace

const QVector<CrsDefinition>& crsCatalog()
{
    static const QVector<CrsDefinition> catalog = buildCatalog();
    return catalog;
}
