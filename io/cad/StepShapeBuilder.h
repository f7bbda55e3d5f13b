#pragma once

// Walks the representation items of a STEP file and appends their geometry to a CadMesh: faces and
// triangulated sets as triangles, edges and curves as line segments, points as points, each with
// the transform of its place in the model and its style colour, and with an anchor point per item
// for the PMI texts. One builder serves one file.
//
// A file may describe far more geometry than it holds: a representation mapped k times per level
// over a dozen levels, or one that maps itself. Every visit and every emitted vertex is charged to
// a per-file budget; once it is spent the builder adds nothing more and says so in budgetMessage.

#include "io/cad/CadMeshAppend.h"
#include "io/cad/StepColours.h"
#include "io/cad/StepStore.h"
#include "io/pointcloud/ReadProgress.h"

#include <QString>
#include <array>
#include <unordered_map>
#include <unordered_set>

class StepShapeBuilder {
public:
    static constexpr int kMaxDepth = 12;
    static constexpr qsizetype kDefaultVertexBudget = 50'000'000;
    static constexpr qsizetype kDefaultVisitBudget = 20'000'000;

    StepShapeBuilder(const StepStore& store, CadMesh& mesh);

    const StepStore& store;
    CadMesh& mesh;
    StepStyledItems styledColours;
    bool hasStyles = false;
    CadColour currentColour;
    std::unordered_set<std::int32_t> faceEdges;
    std::unordered_map<std::int32_t, CadVec3> itemAnchors;
    // When set, only these items get an anchor (the others' would never be read).
    const std::unordered_set<std::int32_t>* anchoredItems = nullptr;
    std::unordered_set<std::int32_t> mappedRepresentations;
    // Faces that gave no triangles, and items left out because a coordinate of theirs (as written
    // or once placed) is not finite.
    std::unordered_set<std::int32_t> unreadFaces;
    std::unordered_set<std::int32_t> unreadItems;

    // Limits of one file; a test may lower them.
    qsizetype vertexBudget = kDefaultVertexBudget;
    qsizetype visitBudget = kDefaultVisitBudget;
    // Empty while the budget holds; the reader's message once it is spent.
    QString budgetMessage;
    bool budgetSpent() const { return !budgetMessage.isEmpty(); }
    // Hears of the visits made (of as many as the file has entities) now and then; false spends
    // the budget with "Cancelled".
    ProgressCallback progress;
    // Charges one unit of traversal work; false (and nothing more is added) once the budget is spent.
    bool chargeVisit();

    // Collects the style colours of the file (STYLED_ITEM, then OVER_RIDING_STYLED_ITEM on top).
    void collectStyles();

    // One root representation as one part.
    void addRootRepresentation(std::int32_t representationId, const CadTransform& transform, const QString& name);
    // A part gathered from several representations: begin, add the items of each, end.
    void beginPart(const QString& name);
    void addRepresentationItems(std::int32_t representationId, const CadTransform& transform);
    void endPart();

    void addItemList(std::int32_t entityId, const CadTransform& transform, int depth);
    void addRepresentationItem(std::int32_t itemId, const CadTransform& transform, int depth);
    void addShell(std::int32_t shellId, const CadTransform& transform, int depth);
    void addFace(std::int32_t itemId, const CadTransform& transform);
    void addTriangulatedSet(std::int32_t itemId, const CadTransform& transform);
    void addEdge(std::int32_t itemId, const CadTransform& transform);
    void addCurve(std::int32_t itemId, const CadTransform& transform);
    void addPoint(std::int32_t itemId, const CadTransform& transform);
    // A bounded surface outside any face: a B-spline surface over its parameter range, a
    // rectangular trimmed surface (its basis), a curve-bounded surface trimmed by its boundaries.
    void addSurface(std::int32_t itemId, const CadTransform& transform);

private:
    struct Starts {
        qsizetype points, lines, meshVertices, triangleIndices;
    };
    Starts starts() const;
    // Transform, colour and anchor of what a leaf adder appended since `s`. What holds a
    // coordinate that is not finite once placed is taken out again and the item counted unread.
    void emitSince(const Starts& s, const CadTransform& t, CadColour colour, std::int32_t anchorId, int anchorKind);
    bool overVertexBudget(qsizetype more);
    void addMappedItem(std::int32_t itemId, const StepEntity& item, const CadTransform& transform, int depth);
    void addTessellatedGroup(const StepEntity& group, const CadTransform& transform, int depth);
    void addComplexTriangulatedSet(std::int32_t itemId, const StepEntity& set, const CadTransform& transform);

    // True the first time an item of a representation is met at this placement: representations
    // that list the same items (a B-rep and its tessellation, design and analysis shapes of one
    // part) draw them once where they are placed once.
    bool firstPlacement(std::int32_t itemId, const CadTransform& transform);

    // An item and its placement rounded as firstPlacement compares them.
    using PlacementKey = std::array<long long, 13>;
    struct PlacementKeyHash {
        std::size_t operator()(const PlacementKey& k) const;
    };
    std::unordered_set<PlacementKey, PlacementKeyHash> placedItems_;
    CadPart openPart_;
    qint64 visitsMade_ = 0;
    bool partOpen_ = false;
    std::unordered_set<std::int32_t> mappingPath_;  // representations being mapped right now
};

// Kinds of geometric items, by type name or by the partials of a complex instance.
bool isStepBoundedSurface(const StepEntity& e);
bool isStepCurve(const StepEntity& e);

// The colour of an item: its own style, else that of the fallback entity (when not negative), else
// the builder's current colour.
CadColour itemColour(const StepShapeBuilder& builder, std::int32_t itemId, std::int32_t fallbackId);
