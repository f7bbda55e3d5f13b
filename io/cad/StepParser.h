#pragma once

// One forward pass over the DATA section of a STEP file (ISO 10303-21 clear text) that turns every
// instance into a StepEntity. The parser is lenient: an instance it cannot read it passes over to
// its end and counts (unreadInstances), and it fails only when memory runs out (outOfMemory). It
// works on the file's bytes; keywords and enumeration names are interned, so the many repeats of
// a type share one copy of its name. Strings and lists go to the arena, whose blocks the
// parameters point to: the arena, the partial lists and the type names must outlive them.
//
// With coordinatesToTables, points and directions of three coordinates (most of a file's
// instances) leave their coordinates in `points` and `directions` and keep no parameters
// (StepEntity::coordinatesInTables).

#include "io/cad/StepEntity.h"

#include "io/cad/StepArena.h"
#include "io/cad/StepIdTable.h"
#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

using StepEntityTable = StepIdTable<StepEntity>;

class StepParser {
public:
    explicit StepParser(const QByteArray& text);

    // Reads from pos to the end of the text; the interned type names are left in typeNames
    // (code 0 is the empty name).
    StepEntityTable parseEntities();
    void skipWhitespace();
    std::int32_t readInteger();
    // Reads parameters up to and including the ")" of the current list; pos just after its "(".
    // The parameters live in the arena.
    StepParams parseParams() { return parseParams(0); }

    const QByteArray& text;
    qsizetype pos = 0;
    std::vector<QByteArray> typeNames{QByteArray()};
    // Hears of the position now and then; false ends the parse where it stands.
    ProgressCallback progress;
    // Instances passed over: without a parameter list, or with text after their parameters
    // that no instance holds.
    qsizetype unreadInstances = 0;
    bool coordinatesToTables = false;
    // The arena refused memory: the parse ended there.
    bool outOfMemory = false;

    StepArena arena;                               // strings and lists
    StepArena names;                               // interned enumeration names, never rewound
    std::deque<std::vector<StepPartial>> partialLists;  // a complex instance's partials each
    StepIdTable<CadVec3> points;      // coordinates of the points kept only here
    StepIdTable<CadVec3> directions;  // and of the directions

    // Lists nested deeper than this are passed over whole and read as Null.
    static constexpr int kMaxDepth = 64;

private:
    StepParams parseParams(int depth);
    // The parameters of the list at pos gathered in scratch_[depth] and read from there; false
    // when memory ran out.
    bool gatherParams(int depth);
    // A block of `text` (copied when `copyText`, with '' as ') and the items gathered at depth.
    const StepParamBlock* makeBlock(const char* text, std::size_t textSize, bool copyText, bool undouble, int itemsDepth);
    const StepParamBlock* enumBlock(std::string_view name);
    // A simple point or direction of three numbers: its coordinates into the tables, its
    // parameters given back to the arena. False when it is not one.
    bool keepCoordinatesOnly(std::int32_t id, StepEntity& entity, const StepArena::Mark& mark);
    void failOutOfMemory();
    void readParam(StepParam& out, int depth);
    std::int64_t readId();
    QByteArray readKeyword(std::uint32_t* code);
    void skipBalancedList();
    void skipToInstanceEnd();
    QByteArray intern(std::string_view s, std::unordered_map<std::string_view, std::uint32_t>& table,
                      std::uint32_t* code);

    std::unordered_map<std::string_view, std::uint32_t> keywordCodes_;
    std::unordered_map<std::string_view, const StepParamBlock*> enumBlocks_;
    std::vector<std::vector<StepParam>> scratch_;  // per list depth
    std::uint32_t pointCode_ = 0;
    std::uint32_t directionCode_ = 0;
};

// Finds the DATA section of a whole file: the text after the "DATA" header keyword (and its ";"
// or parameter list) up to the next "ENDSEC", both found outside strings and comments. False when
// the file has no DATA keyword; without ENDSEC the section runs to the end.
bool findStepDataSection(const QByteArray& file, qsizetype& begin, qsizetype& end);
