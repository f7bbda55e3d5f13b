#pragma once

// The in-memory model of one IGES file (fixed-column ASCII form): directory entries, their
// parameter lists, the transformation matrices (entity 124) and colours (entity 314), looked up
// by DE pointer. Every reference between entities is a key lookup; nothing rescans the text.

#include "io/cad/CadTransform.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One parameter: a number, or a Hollerith string (value 0). An empty field between two
// delimiters is a number 0 with `isDefault` set, so the fields after it keep their positions; a
// field that holds no number the reader can take (text, two points, a value beyond the range of a
// double) is `unreadable`, with the value NaN.
struct IgesParameter {
    bool isString = false;
    bool isDefault = false;
    bool unreadable = false;
    double value = 0.0;
    QString text;
};

using IgesParameterList = std::vector<IgesParameter>;

struct IgesDirectoryEntry {
    int key = 0;  // DE pointer: 2k - 1 for the k-th entry of the file
    int entityType = 0;
    int parameterPointer = 0;  // first P line (counted from 1)
    int transformPointer = 0;
    int colourNumber = 0;
    int parameterLineCount = 0;
    int formNumber = 0;
    // The status number, two digits each: blank status (1: not displayed), subordinate switch
    // (1 physically, 2 logically, 3 both dependent on a parent), use flag (0 geometry, 5 parameter
    // space, ...).
    int blankStatus = 0;
    int subordinate = 0;
    int useFlag = 0;

    bool blanked() const { return blankStatus == 1; }
    bool physicallyDependent() const { return subordinate == 1 || subordinate == 3; }
    bool logicallyDependent() const { return subordinate == 2; }
};

// Delimiters and the two unit fields of the global section, read by position.
struct IgesGlobalSection {
    char parameterDelimiter = ',';
    char recordDelimiter = ';';
    IgesParameterList parameters;  // parameter 1 is at index 0
    double unitScale = 1.0;        // millimetres per file unit
};

struct IgesModel {
    std::vector<IgesDirectoryEntry> directory;  // entry k at index k - 1
    std::vector<int> listOfEntry;               // index into lists per entry, -1 when it has none
    std::vector<IgesParameterList> lists;       // entries that share a parameter pointer share a list
    std::vector<char> listUnreadable;           // per list: it holds an unreadable field
    std::unordered_map<int, CadTransform> matrices;          // each 124's own matrix
    std::unordered_map<int, CadTransform> resolvedMatrices;  // each 124 with the chain it refers to
    std::unordered_map<int, std::array<std::uint8_t, 3>> colours;
    IgesGlobalSection global;
    bool coloursOn = false;
    bool recognised = false;  // the file holds at least one record with a section letter
    std::unordered_set<int> baseSurfaces;     // keys used as base surface of a 144
    std::unordered_set<int> parameterCurves;  // keys that live in a surface's parameter space
    std::unordered_set<int> groupMembers;     // keys listed by a group (402 forms 1, 7, 14, 15)

    const IgesDirectoryEntry* entry(int key) const
    {
        if (key < 1 || (key & 1) == 0) return nullptr;
        const std::size_t k = std::size_t(key / 2);
        return k < directory.size() ? &directory[k] : nullptr;
    }
    // The entity's parameters; none when it has no list or its list holds an unreadable field
    // (the entity then adds nothing, wherever it is used).
    const IgesParameterList* parameters(int key) const
    {
        const int list = listIndex(key);
        return list >= 0 && !listUnreadable[std::size_t(list)] ? &lists[std::size_t(list)] : nullptr;
    }
    bool hasUnreadableField(int key) const
    {
        const int list = listIndex(key);
        return list >= 0 && listUnreadable[std::size_t(list)];
    }
    int listIndex(int key) const
    {
        if (key < 1 || (key & 1) == 0) return -1;
        const std::size_t k = std::size_t(key / 2);
        return k < listOfEntry.size() ? listOfEntry[k] : -1;
    }
};

// Tokenizes [start, end) of the parameter text (end clamped to the text) up to the first record
// delimiter outside a Hollerith string. Fields are taken by position: an empty field is a default.
IgesParameterList parseIgesParameters(std::string_view text, std::size_t start,
                                      std::size_t end = std::string_view::npos, char parameterDelimiter = ',',
                                      char recordDelimiter = ';');

// The global section with its declared (or defaulted) delimiters, and its unit.
IgesGlobalSection parseIgesGlobalSection(std::string_view text);
// Millimetres per file unit for a unit flag and unit name as the global section states them.
double igesUnitScale(const IgesParameterList& globalParameters);

// True for the associativity forms that are plain groups of entities (402 forms 1, 7, 14, 15):
// parameter 1 the member count, then the members' DE pointers.
bool isIgesGroup(const IgesDirectoryEntry& entry);

// Builds the model of a whole file held in memory.
IgesModel buildIgesModel(const QByteArray& bytes);

// Token i as a number (0 when absent or a string), and as an integer truncated toward zero and
// held inside the int range (non-finite values read as 0).
double igesParamReal(const IgesParameterList& list, std::size_t i);
int igesParamInt(const IgesParameterList& list, std::size_t i);
// Tokens i, i + 1, i + 2 as a point; false when one of them is not finite.
bool igesParamPoint(const IgesParameterList& list, std::size_t i, double out[3]);

// Fills resolvedMatrices: every chain of 124 entities, followed to any depth.
void resolveIgesTransforms(IgesModel& model);
// The transform of a matrix pointer with the chain it starts (`depth` is not used: chains are
// resolved whole). A pointer to no 124, or a chain that loops or breaks, gives the invalid
// transform, whose NaN entries make every point it maps non-finite, so that the entity using it
// adds nothing and is counted as not read.
CadTransform resolveIgesTransform(const IgesModel& model, int pointer, int depth = 0);
CadTransform igesEntityTransform(const IgesModel& model, int key);
CadTransform invalidIgesTransform();
bool isValidIgesTransform(const CadTransform& t);
std::array<std::uint8_t, 3> igesEntityColor(const IgesModel& model, int key, bool coloursOn);
