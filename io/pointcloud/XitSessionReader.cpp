/*
 * Reads a whole session file into an XitSession. parseXitSession looks for the first collection or
 * container; from there SessionWalk::walk follows the objects and sweep then adds fitted figures
 * the walk did not list. If there is no such start, or the walk yields few points, the plain byte
 * scans supply the points, figures and frames instead. The walk depends on file order: collections
 * set the group for what follows, and a figure registers the parent of a container before that
 * container is reached. The session is emptied again on each failure after parsing has begun.
 */
#include "io/pointcloud/XitSessionReader.h"

#include "io/pointcloud/XitArchive.h"
#include "io/pointcloud/XitFigureScan.h"
#include "io/pointcloud/XitFitResults.h"
#include "io/pointcloud/XitPointScan.h"
#include "io/pointcloud/PointArrays.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// Figures already listed, indexed by kind and coarse cells of their centre and radius, so that
// telling a sweep figure from one already listed looks at a few neighbours instead of every
// figure. Cells are twice the duplicate distance, so two figures that match always sit in
// adjacent cells; a figure equal to one already indexed adds nothing to compare against.
class FigureIndex {
public:
    // Keeps a reference to the vector and stores positions in it, so the vector may grow but must
    // not be reordered or shortened while the index is in use.
    explicit FigureIndex(const QVector<XitFigure>& figures) : figures_(figures)
    {
        for (int i = 0; i < figures.size(); ++i)
            add(i);
    }

    bool hasDuplicate(const XitFigure& f) const
    {
        Key k;
        if (!keyOf(f, &k))
            return false;   // a centre or radius that is not finite never compares as close
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dr = -1; dr <= 1; ++dr) {
                        // The neighbours are needed because close values can straddle a cell
                        // border: 0.0019 falls into cell 0 and 0.0021 into cell 1. With four
                        // coordinates this makes 3^4 = 81 lookups.
                        const auto it = cells_.find(Key{k.kind, k.x + dx, k.y + dy, k.z + dz, k.r + dr});
                        if (it == cells_.end())
                            continue;
                        for (int i : it->second) {
                            if (isDuplicate(figures_[i], f))
                                return true;
                        }
                    }
        return false;
    }

    void add(int index)
    {
        const XitFigure& f = figures_[index];
        Key k;
        if (!keyOf(f, &k))
            return;
        std::vector<int>& cell = cells_[k];
        // Only an exact repeat is left out. A merely close figure has to stay, since closeness
        // does not carry over: radius 1.0015 is within 0.001 of 1.0009 but not of 1.0.
        for (int i : cell) {
            const XitFigure& g = figures_[i];
            if (g.kind == f.kind && g.radius == f.radius && g.center == f.center)
                return;
        }
        cell.push_back(index);
    }

private:
    // `kind` is a hash of the kind text. Two kinds that collide only share a cell, because
    // isDuplicate compares the texts themselves.
    struct Key {
        std::uint32_t kind;
        std::int64_t x, y, z, r;
        bool operator==(const Key& o) const
        {
            return kind == o.kind && x == o.x && y == o.y && z == o.z && r == o.r;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            std::size_t h = k.kind;
            for (std::int64_t v : {k.x, k.y, k.z, k.r})
                h = h * 1000003u ^ std::hash<std::int64_t>()(v);
            return h;
        }
    };

    // Same kind, radii less than 0.001 apart and centres less than 0.001 apart (1e-6 is the
    // squared distance). Normal and length play no part.
    static bool isDuplicate(const XitFigure& a, const XitFigure& b)
    {
        if (a.kind != b.kind || !(std::fabs(double(a.radius) - double(b.radius)) < 0.001))
            return false;
        const double dx = double(a.center.x()) - b.center.x();
        const double dy = double(a.center.y()) - b.center.y();
        const double dz = double(a.center.z()) - b.center.z();
        return dx * dx + dy * dy + dz * dz < 1e-6;
    }

    static bool cellOf(double v, std::int64_t* cell)
    {
        constexpr double size = 0.002;
        // The clamp keeps the conversion to an integer, and the neighbour steps of one, inside the
        // 64-bit range. Huge values then share a cell, which costs time but not correctness.
        constexpr double clampAt = 1e15;
        if (!std::isfinite(v))
            return false;
        *cell = std::int64_t(std::floor(std::clamp(v / size, -clampAt, clampAt)));
        return true;
    }

    static bool keyOf(const XitFigure& f, Key* k)
    {
        k->kind = std::uint32_t(qHash(f.kind));
        return cellOf(f.center.x(), &k->x) && cellOf(f.center.y(), &k->y) && cellOf(f.center.z(), &k->z) &&
               cellOf(f.radius, &k->r);
    }

    const QVector<XitFigure>& figures_;
    std::unordered_map<Key, std::vector<int>, KeyHash> cells_;
};

// The state of one structured read.
class SessionWalk {
public:
    SessionWalk(const QByteArray& bytes, XitSession& session) : bytes_(bytes), s_(session) {}

    // Tries each byte until a class tag is recognised, lets the matching handler read the object
    // and continues where it ends. Unknown data is thus stepped over byte by byte.
    void walk(int start)
    {
        const qint64 size = bytes_.size();
        qint64 offset = start;
        while (offset + 4 < size) {
            XitObjectHeader h;
            if (!readXitClassTag(bytes_, int(offset), h)) {
                ++offset;
                continue;
            }
            // An object whose header carries no class name is classified from its content.
            const QString kind = h.className.isEmpty() ? classifyXitObject(bytes_, h) : h.className;
            qint64 next = h.endOffset;
            if (kind == QLatin1String("Collection")) {
                // Collections are top-level groups; targets and containers that follow belong to
                // the latest one.
                current_ = addGroup(h.objectName, -1);
            } else if (kind == QLatin1String("Container")) {
                next = container(h);
            } else if (kind == QLatin1String("Target")) {
                addPoint(h.endOffset + 52, current_);
            } else if (kind == QLatin1String("Frame")) {
                frame(h);
            } else if (isXitRelationClass(kind)) {
                relation(kind, h);
            } else if (h.className == QLatin1String("Ball") || h.className == QLatin1String("Circle") ||
                       h.className == QLatin1String("Cylinder") || h.className == QLatin1String("Line") ||
                       h.className == QLatin1String("Plane")) {
                figure(h);
            }
            // Moves on by at least one byte even if a handler returns an offset that is not ahead,
            // so the loop ends.
            offset = std::max<qint64>(next, offset + 1);
        }
    }

    void sweep()
    {
        // Built after the walk, so a figure the walk has listed keeps its entry and the same fit
        // found again here is dropped.
        FigureIndex index(s_.figures);
        const QByteArray& marker = fitResultsMarker();
        for (int m = xitFind(bytes_, marker, 0, bytes_.size()); m >= 0; m = xitFind(bytes_, marker, m + 1, bytes_.size())) {
            if (hasPrecedingCommand(bytes_, m))
                continue;
            XitFigure f;
            if (!parseXitFitResults(bytes_, m, f, inflater_))
                continue;
            if (index.hasDuplicate(f))
                continue;
            f.name = precedingObjectName(bytes_, m);
            s_.figures.append(f);
            // Has to follow the append, because add() reads the figure back from the session by
            // its index.
            index.add(int(s_.figures.size()) - 1);
        }
    }

private:
    // Names and parents grow together, so one index serves both. For a repeated name the lookup
    // table keeps the first group, which figure() then reuses.
    int addGroup(const QString& name, int parent)
    {
        s_.groupNames.append(name);
        s_.groupParents.append(parent);
        const int index = int(s_.groupNames.size()) - 1;
        if (!firstGroupByName_.contains(name))
            firstGroupByName_.insert(name, index);
        return index;
    }

    void addPoint(int at, int group)
    {
        QVector3D p;
        if (outOfMemory_ || !readXitPoint(bytes_, at, &p))
            return;
        // Room in both arrays is secured before either grows, so there is always one group entry
        // per three coordinates. After the first failure later points are ignored and
        // parseXitSession discards the session.
        if (!pointarrays::roomFor(s_.cloud.positions, 3) || !pointarrays::roomFor(s_.pointGroups, 1)) {
            outOfMemory_ = true;
            return;
        }
        s_.cloud.positions.append(p.x());
        s_.cloud.positions.append(p.y());
        s_.cloud.positions.append(p.z());
        s_.pointGroups.append(group);
    }

    // The fitted figure of the block whose marker lies just behind a "Created" entry ending at c.
    bool fittedFigure(int c, const QString& name)
    {
        const int m = findFitResultsMarkerNear(bytes_, c, xitwindow::fitMarker);
        XitFigure f;
        if (m < 0 || !parseXitFitResults(bytes_, m, f, inflater_))
            return false;
        // The parsed figure comes without a name, so it takes that of the object it belongs to.
        f.name = name;
        s_.figures.append(f);
        return true;
    }

    int afterFitBlock(int c) const
    {
        const int s = skipXitFitBlob(bytes_, c, bytes_.size());
        // If the skip does not get beyond c, a fixed step is used so that the caller still moves
        // forward.
        return s > c ? s : c + 200;
    }

    // A container is either the holder of a fitted figure or a group of points. The fit is tried
    // first; otherwise a group is added and up to three runs of targets are read into it. Returns
    // where the walk goes on.
    qint64 container(const XitObjectHeader& h)
    {
        XitObjectHeader entry;
        const bool created = findCreatedLogEntry(bytes_, h.endOffset, bytes_.size(), entry);
        // Only meaningful when `created` is true, and used only then.
        const int c = entry.endOffset;
        if (created && fittedFigure(c, h.objectName))
            return afterFitBlock(c);

        // A parent set by a preceding fitted figure wins over the current collection.
        const int parent = containerParents_.value(h.tagOffset, current_);
        const int g = addGroup(h.objectName, parent);
        qint64 p = created ? qint64(c) + 113 : h.endOffset;
        for (int run = 0; run < 3; ++run) {
            int count = 0, first = -1;
            if (p > bytes_.size() || !findXitTargetRun(bytes_, int(p), &count, &first))
                break;
            p = first;
            for (int k = 0; k < count; ++k) {
                XitObjectHeader element;
                // A missing tag ends this run only; the next one is searched for from the last
                // position reached.
                if (findNextXitTag(bytes_, int(p), element) < 0)
                    break;
                addPoint(element.endOffset + 52, g);
                p = element.endOffset;
            }
        }
        // Lies behind the targets already read. Resuming at the end of the header instead would
        // let walk() meet them again and add them a second time, to the current collection.
        return p;
    }

    void frame(const XitObjectHeader& h)
    {
        XitObjectHeader entry;
        if (!findCreatedLogEntry(bytes_, h.endOffset, bytes_.size(), entry))
            return;
        // Three rows of four values: the axes are the first three columns and the origin is the
        // last. The rows 1 0 0 5, 0 1 0 6 and 0 0 1 7 give the origin (5, 6, 7) and the identity
        // axes.
        double a[12];
        for (int k = 0; k < 12; ++k) {
            if (!readXitDouble(bytes_, entry.endOffset + 17 + 8 * k, &a[k]))
                return;
        }
        if (!isPlausibleXitFrame(a))
            return;
        XitFrame f;
        f.name = h.objectName;
        f.origin = QVector3D(float(a[3]), float(a[7]), float(a[11]));
        f.xAxis = QVector3D(float(a[0]), float(a[4]), float(a[8]));
        f.yAxis = QVector3D(float(a[1]), float(a[5]), float(a[9]));
        f.zAxis = QVector3D(float(a[2]), float(a[6]), float(a[10]));
        s_.frames.append(f);
    }

    void relation(const QString& kind, const XitObjectHeader& h)
    {
        XitRelation r;
        r.className = kind;
        r.name = h.objectName;
        if (kind == QLatin1String("GroupAssociation")) {
            QString target;
            if (readXitString(bytes_, h.endOffset, &target, nullptr))
                r.target = target;
        } else {
            // Only ids from 1 to 999999 count, and a repeated one is stored once: 7 and 7 give one
            // reference, 0 and 7 also just the 7. The relation is kept even with none.
            const std::int32_t a = readXitInt32(bytes_, h.endOffset + 16);
            const std::int32_t b = readXitInt32(bytes_, h.endOffset + 20);
            if (a >= 1 && a <= 999999)
                r.refs.append(a);
            if (b >= 1 && b <= 999999 && b != a)
                r.refs.append(b);
        }
        s_.relations.append(r);
    }

    // Prefers the fit block behind the object's log entry. Without one, the figure is built from
    // the stored matrix and the two values behind it, and is dropped if these are out of range.
    void figure(const XitObjectHeader& h)
    {
        XitObjectHeader entry;
        if (!findCreatedLogEntry(bytes_, h.endOffset, bytes_.size(), entry))
            return;
        const int c = entry.endOffset;
        if (fittedFigure(c, h.objectName)) {
            // The container found next behind the fit block is put under a group bearing the
            // figure's name. That works because the walk reaches the container later and
            // container() then looks its tag offset up.
            const int container = findNextXitContainer(bytes_, afterFitBlock(c), bytes_.size());
            if (container >= 0) {
                int j = firstGroupByName_.value(h.objectName, -1);
                if (j < 0)
                    j = addGroup(h.objectName, current_);
                // The first figure to claim a container keeps it.
                if (!containerParents_.contains(container))
                    containerParents_.insert(container, j);
            }
            return;
        }
        // Same layout as in frame(); the third column serves as the figure's normal.
        double a[12];
        for (int k = 0; k < 12; ++k) {
            if (!readXitDouble(bytes_, c + 17 + 8 * k, &a[k]))
                return;
        }
        if (!isPlausibleXitFrame(a))
            return;
        XitFigure f;
        f.kind = h.className;
        f.name = h.objectName;
        f.center = QVector3D(float(a[3]), float(a[7]), float(a[11]));
        f.normal = QVector3D(float(a[2]), float(a[6]), float(a[10]));
        f.xAxis = QVector3D(float(a[0]), float(a[4]), float(a[8]));
        f.yAxis = QVector3D(float(a[1]), float(a[5]), float(a[9]));
        // The matrix ends at c + 17 + 96 = c + 113, and these two values follow further on. Their
        // meaning depends on the kind: q is a length or a radius, r a diameter or a sweep. A plane
        // uses neither and is kept as it is.
        const double q = xitDoubleOrZero(bytes_, c + 128);
        const double r = xitDoubleOrZero(bytes_, c + 136);
        const bool qValid = std::isfinite(q) && q > 0.0 && q < 1e6;
        // The limit is twice that of q because r is halved for a cylinder: r = 3 gives radius 1.5.
        const bool rValid = std::isfinite(r) && r > 0.0 && r < 2e6;
        bool keep = true;
        if (f.kind == QLatin1String("Line")) {
            f.length = float(q);
            keep = qValid;
        } else if (f.kind == QLatin1String("Cylinder")) {
            f.length = float(q);
            f.radius = float(r * 0.5);
            keep = qValid && rValid;
        } else if (f.kind == QLatin1String("Ball")) {
            f.radius = float(q);
            keep = qValid;
        } else if (f.kind == QLatin1String("Circle")) {
            f.radius = float(q);
            // A sweep outside this range, or NaN, leaves the default of 360 degrees.
            if (r > 0.0 && r <= 360.1)
                f.sweepDegrees = float(r);
            keep = qValid;
        }
        if (keep)
            s_.figures.append(f);
    }

public:
    // Set once the point arrays could not grow; the read then fails.
    bool outOfMemory() const { return outOfMemory_; }

private:
    // Both references belong to the caller and have to outlive the walk.
    const QByteArray& bytes_;
    XitSession& s_;
    bool outOfMemory_ = false;
    // Shared by walk and sweep, so its buffer is reused for all fit blocks of the file.
    XitInflater inflater_;
    // Group of the latest collection, or -1 before the first one.
    int current_ = -1;
    QHash<int, int> containerParents_;     // container tag offset -> group made for its figure
    QHash<QString, int> firstGroupByName_;
};

// False when there is no memory for the group of every point.
bool takeScannedSession(const QByteArray& bytes, PointCloud cloud, XitSession& session)
{
    // Replaces points, groups, figures and frames. The scan knows no groups, so each point gets -1
    // and the group lists are emptied with it. Relations are not touched, so those found by a walk
    // stay.
    session.pointGroups.clear();
    if (!pointarrays::resizeArray(session.pointGroups, qsizetype(cloud.pointCount())))
        return false;
    session.pointGroups.fill(-1);
    session.cloud = std::move(cloud);
    session.groupNames.clear();
    session.groupParents.clear();
    session.figures = scanXitFigures(bytes);
    session.frames = scanXitFrames(bytes);
    return true;
}

}  // namespace

bool parseXitSession(const QByteArray& bytes, XitSession& session, QString* error)
{
    // Takes no argument, so it acts on state kept outside this call, and it has to come before the
    // first tag is read.
    resetXitClassIds();
    session = XitSession();
    const qint64 size = bytes.size();

    int start = -1;
    for (qint64 i = 0; i + 6 < size; ++i) {
        XitObjectHeader h;
        if (readXitClassTag(bytes, int(i), h) &&
            (h.className == QLatin1String("Collection") || h.className == QLatin1String("Container"))) {
            start = h.tagOffset;
            break;
        }
    }

    if (start < 0) {
        std::optional<PointCloud> points = scanXitPoints(bytes, error);
        if (!points)
            return false;
        // Taken now because the cloud is moved away in the next call, and the error text still
        // needs the number.
        const qint64 count = qint64(points->pointCount());
        if (!takeScannedSession(bytes, std::move(*points), session)) {
            session = XitSession();
            if (error)
                *error = pointarrays::notEnoughMemory(count);
            return false;
        }
        return true;
    }

    SessionWalk walk(bytes, session);
    walk.walk(start);
    walk.sweep();
    if (walk.outOfMemory()) {
        const qint64 points = qint64(session.cloud.pointCount()) + 1;
        session = XitSession();
        if (error)
            *error = pointarrays::notEnoughMemory(points);
        return false;
    }

    // Fewer than 10 points, at three values each. The scan replaces the walk's result only with
    // more than twice as many points: after 4 from the walk, 9 suffice and 8 do not. A scan that
    // finds nothing is no failure here, hence the null error.
    if (session.cloud.positions.size() < 30) {
        std::optional<PointCloud> points = scanXitPoints(bytes, nullptr);
        if (points && points->pointCount() > 2 * session.cloud.pointCount()) {
            const qint64 count = qint64(points->pointCount());
            if (!takeScannedSession(bytes, std::move(*points), session)) {
                session = XitSession();
                if (error)
                    *error = pointarrays::notEnoughMemory(count);
                return false;
            }
        }
    }
    // The walk appends coordinates without keeping the bounds up to date, so they are computed
    // once at the end.
    if (session.cloud.pointCount() > 0)
        session.cloud.updateBounds();
    if (session.isEmpty()) {
        // Groups alone do not count as content, so they may still be present and are cleared here.
        session = XitSession();
        if (error)
            *error = QStringLiteral("No points, figures, frames or relationships found in .xit");
        return false;
    }
    return true;
}

bool readXitSession(const QString& path, XitSession& session, QString* error, const ProgressCallback& progress)
{
    QByteArray bytes;
    // If the file cannot be read, `session` keeps its former content; from parseXitSession on it
    // is replaced.
    if (!readXitFileBytes(path, &bytes, error, progress))
        return false;
    return parseXitSession(bytes, session, error);
}
