#pragma once

#include "io/pointcloud/ReadProgress.h"

// The entities of one STEP file with the lookup tables that almost every geometric routine needs:
// cartesian points, directions and vertex points by id. Built once per file, then only read.

#include "io/cad/StepParser.h"

#include <unordered_map>

class StepStore {
public:
    StepStore() = default;
    // The entities point into the store's arena and partial lists: a store moves, never copies.
    StepStore(const StepStore&) = delete;
    StepStore& operator=(const StepStore&) = delete;
    StepStore(StepStore&&) = default;
    StepStore& operator=(StepStore&&) = default;

    StepEntityTable entities;
    StepIdTable<CadVec3> points;        // CARTESIAN_POINT id -> coordinates
    StepIdTable<CadVec3> directions;    // DIRECTION id -> vector, not normalised
    StepIdTable<CadVec3> vertexPoints;  // VERTEX_POINT id -> its point
    std::vector<QByteArray> typeNames;  // interned keywords; StepEntity::typeCode indexes it
    double radiansPerAngleUnit = 1.0;   // the file's plane-angle unit (degree files exist)
    qsizetype unreadInstances = 0;      // instances the parser passed over
    bool outOfMemory = false;           // the parse ended early: memory was refused

    // What the entities' parameters point to.
    StepArena arena;
    StepArena enumNames;
    std::deque<std::vector<StepPartial>> partialLists;

    // Parses a DATA section's text and indexes it; `progress` (bytes of the text parsed) may stop
    // the parse, leaving the store with what was read by then.
    static StepStore fromDataSection(const QByteArray& text, const ProgressCallback& progress = ProgressCallback());

    // Fills points, directions, vertexPoints and the plane-angle unit from entities. The points
    // and directions of three coordinates keep no parameters (the parser leaves them in the
    // tables only: they are most of a file's instances); their coordinates are taken from the
    // tables as they stand (float, as everywhere). Points of two coordinates (in a parameter
    // space) keep their parameters.
    void indexPoints();

    const StepEntity* entity(std::int32_t id) const;
    bool point(std::int32_t id, CadVec3& out) const;
    CadVec3 direction(std::int32_t id) const;
    // The numeric value of a measure entity, following references at most nine levels deep.
    bool measureValue(std::int32_t id, double& value, int depth) const;
    // The geometric item a shape aspect is attached to (through GEOMETRIC_ITEM_SPECIFIC_USAGE), or -1.
    std::int32_t aspectItem(std::int32_t aspectId, std::int32_t alternativeId) const;
    // The bytes the store holds on the heap and in itself (parameters, strings not shared with
    // the interned names, tables), for the memory figures of the benchmarks and tests.
    qsizetype heldBytes() const;
    // The interned code of a keyword, or 0 when no entity of the file uses it.
    std::uint32_t typeCode(const char* keyword) const;
};
