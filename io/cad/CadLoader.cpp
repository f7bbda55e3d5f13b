#include "io/cad/CadLoader.h"

#include "io/cad/IgesReader.h"
#include "io/cad/NbxReader.h"
#include "io/cad/StepReader.h"

#include <QFileInfo>

namespace {

using CadReader = bool (*)(const QString& path, CadMesh& mesh, QString* error, const ProgressCallback& progress);

bool readNbxFile(const QString& path, CadMesh& mesh, QString* error, const ProgressCallback&)
{
    return readNbx(path, mesh, error);
}

struct CadReaderRow {
    const char* suffixes[2];  // lower case; the second may be null
    CadReader read;
};

// One row per reader.
const CadReaderRow kReaders[] = {
    {{"stp", "step"}, readStep},
    {{"igs", "iges"}, readIges},
    {{"nbx", nullptr}, readNbxFile},
};

const char* const kCadSuffixes[] = {"stp", "step", "igs", "iges", "nbx"};

QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

}  // namespace

bool isCadFile(const QString& path)
{
    const QString suffix = lowerSuffix(path);
    for (const char* s : kCadSuffixes)
        if (suffix == QLatin1String(s)) return true;
    return false;
}

bool loadCad(const QString& path, CadMesh& mesh, QString* error, const ProgressCallback& progress)
{
    const QString suffix = lowerSuffix(path);
    for (const CadReaderRow& row : kReaders) {
        for (const char* s : row.suffixes)
            if (s && suffix == QLatin1String(s)) return row.read(path, mesh, error, progress);
    }
    if (error) *error = QStringLiteral("Unsupported CAD format: .%1").arg(suffix);
    return false;
}
