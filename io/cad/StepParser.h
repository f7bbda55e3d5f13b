#pragma once

// One forward pass over the DATA section of a STEP file (ISO 10303-21 clear text) that turns every
// instance into a StepEntity. The parser is lenient: an instance it cannot read it passes over to
// its end and counts (unreadInstances), and it never fails. It works on the file's bytes; keywords and enumeration names are
// interned, so the many repeats of a type share one copy of its name.

#include "io/cad/StepEntity.h"

#include "io/cad/StepIdTable.h"
#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <string_view>
#include <unordered_map>
#include <vector>

using StepEntityTable = StepIdTable<StepEntity>;

class StepParser {
public:
    explicit StepParser(const QByteArray& text) : text(text) {}

    // Reads from pos to the end of the text; the interned type names are left in typeNames
    // (code 0 is the empty name).
    StepEntityTable parseEntities();
    void skipWhitespace();
    std::int32_t readInteger();
    // Reads parameters up to and including the ")" of the current list; pos just after its "(".
    std::vector<StepParam> parseParams() { return parseParams(0); }

    const QByteArray& text;
    qsizetype pos = 0;
    std::vector<QByteArray> typeNames{QByteArray()};
    // Hears of the position now and then; false ends the parse where it stands.
    ProgressCallback progress;
    // Instances passed over: without a parameter list, or with text after their parameters
    // that no instance holds.
    qsizetype unreadInstances = 0;

    // Lists nested deeper than this are passed over whole and read as Null.
    static constexpr int kMaxDepth = 64;

private:
    std::vector<StepParam> parseParams(int depth);
    void readParam(StepParam& out, int depth);
    std::int64_t readId();
    QByteArray readKeyword(std::uint32_t* code);
    void skipBalancedList();
    void skipToInstanceEnd();
    QByteArray intern(std::string_view s, std::unordered_map<std::string_view, std::uint32_t>& table,
                      std::uint32_t* code);

    std::unordered_map<std::string_view, std::uint32_t> keywordCodes_;
    std::unordered_map<std::string_view, std::uint32_t> enumCodes_;
    std::vector<QByteArray> enumNames_;
    std::vector<std::vector<StepParam>> scratch_;  // per list depth
};

// Finds the DATA section of a whole file: the text after the "DATA" header keyword (and its ";"
// or parameter list) up to the next "ENDSEC", both found outside strings and comments. False when
// the file has no DATA keyword; without ENDSEC the section runs to the end.
bool findStepDataSection(const QByteArray& file, qsizetype& begin, qsizetype& end);
