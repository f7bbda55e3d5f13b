#pragma once

// Builds small IGES files in the fixed-column form: 80-column records, the section letter in
// column 73, directory entries of two lines and parameter data wrapped at column 64.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

namespace igesfixture {

struct Entity {
    int type = 0;
    QByteArray parameters;  // e.g. "110,0.,0.,0.,1.,0.,0.;" (the type number first)
    int transform = 0;      // DE pointer of a 124
    int colour = 0;
    int useFlag = 0;        // 5: parameter space
    int lineCount = -1;     // parameter line count written in the directory; -1: the real one
    int blank = 0;          // 1: blanked
    int subordinate = 0;    // 1 physically, 2 logically, 3 both dependent
    int form = 0;
    QByteArray status;      // the status field as written, when not empty
};

// Parameter delimiter ',', record delimiter ';', unit flag 2 (millimetres).
inline QByteArray defaultGlobal()
{
    return ",,4Htest,8Hfile.igs,4Hprog,3H1.0,32,38,6,308,15,4Hpart,1.,2,2HMM,1,0.01,"
           "15H20260101.000000,1E-07,100.,,,11,0;";
}

inline QByteArray record(const QByteArray& data, int width, const QByteArray& tail)
{
    QByteArray line = data.left(width);
    line += QByteArray(width - line.size(), ' ');
    return line + tail;
}

inline QByteArray sequence(char section, int n)
{
    return QByteArray(1, section) + QByteArray::number(n).rightJustified(7, '0') + "\n";
}

inline QByteArray field(int v) { return QByteArray::number(v).rightJustified(8, ' '); }

inline QByteArray file(const QVector<Entity>& entities, const QByteArray& global = defaultGlobal())
{
    QByteArray out = record("Vastrel test fixture", 72, sequence('S', 1));
    int g = 0;
    for (int i = 0; i < global.size(); i += 72) out += record(global.mid(i, 72), 72, sequence('G', ++g));
    QByteArray directory, parameters;
    int pLine = 1;
    for (int k = 0; k < entities.size(); ++k) {
        const Entity& e = entities[k];
        const int key = 2 * k + 1;
        QVector<QByteArray> chunks;
        for (int i = 0; i < e.parameters.size(); i += 64) chunks << e.parameters.mid(i, 64);
        if (chunks.isEmpty()) chunks << QByteArray();
        auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
        const QByteArray status = e.status.isEmpty() ? two(e.blank) + two(e.subordinate) + two(e.useFlag) + "00"
                                                     : e.status.leftJustified(8, ' ', true);
        directory += record(field(e.type) + field(pLine) + field(0) + field(0) + field(0) + field(0) +
                                field(e.transform) + field(0) + status,
                            72, sequence('D', key));
        directory += record(field(e.type) + field(0) + field(e.colour) +
                                field(e.lineCount >= 0 ? e.lineCount : int(chunks.size())) + field(e.form),
                            72, sequence('D', key + 1));
        for (const QByteArray& c : chunks)
            parameters += record(c, 64, " " + QByteArray::number(key).rightJustified(7, '0') + sequence('P', pLine++));
    }
    out += directory + parameters;
    out += record("S0000001G" + QByteArray::number(g).rightJustified(7, '0') + "D" +
                      QByteArray::number(2 * entities.size()).rightJustified(7, '0') + "P" +
                      QByteArray::number(pLine - 1).rightJustified(7, '0'),
                  72, sequence('T', 1));
    return out;
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace igesfixture
