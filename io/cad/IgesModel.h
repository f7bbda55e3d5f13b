#pragma once

// The in-memory model of one IGES file (fixed-column ASCII form): directory entries, their
// parameter lists, the transformation matrices (entity 124) and colours (entity 314), looked up
// by DE pointer. Every reference between entities is a key lookup; nothing rescans the text.

#include "io/cad/CadTransform.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One parameter: a number, or a Hollerith string (value 0). An empty field between two
// delimiters is a number 0 with `isDefault` set, so the fields after it keep their positions; a
// field that holds no number the reader can take (text, two points, a value beyond the range of a
// double) is `unreadable`, with the value NaN. A plain value, so that the tokens of a whole file
// live in one array grown through the checked helpers.
struct IgesParameter {
    double value = 0.0;
    std::uint32_t textStart = 0;  // a string's text, in the strings of its store
    std::uint32_t textLength = 0;
    bool isString = false;
    bool isDefault = false;
    bool unreadable = false;
};

// One parameter list, as a view of the store that holds its tokens (the model's, or its own).
class IgesParameterList {
public:
    IgesParameterList() = default;
    IgesParameterList(const IgesParameter* tokens, std::size_t count, const char* strings)
        : tokens_(tokens), count_(count), strings_(strings)
    {
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const IgesParameter& operator[](std::size_t i) const { return tokens_[i]; }
    const IgesParameter* begin() const { return tokens_; }
    const IgesParameter* end() const { return tokens_ + count_; }
    // The text of token i when it is a string, else empty.
    QString text(std::size_t i) const;

private:
    const IgesParameter* tokens_ = nullptr;
    std::size_t count_ = 0;
    const char* strings_ = nullptr;
};

// Tokens and the text of their strings for one or many lists.
struct IgesParameterStore {
    QVector<IgesParameter> tokens;
    QVector<char> strings;
    IgesParameterList list(qsizetype first, qsizetype count) const
    {
        return IgesParameterList(tokens.constData() + first, std::size_t(count), strings.constData());
    }
};

// A list read on its own, with its store; `complete` is false when the memory for it ran out.
struct IgesParsedParameters {
    IgesParameterStore store;
    bool complete = true;
    IgesParameterList list() const { return store.list(0, store.tokens.size()); }
};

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
    IgesParsedParameters parsed;  // parameter 1 is at index 0
    double unitScale = 1.0;       // millimetres per file unit
    IgesParameterList parameters() const { return parsed.list(); }
};

// Every array sized by the file is grown through the checked helpers; `outOfMemory` says that one
// of them could not be had, and the model is then not to be used. Not copyable: the lists are
// views of the store.
struct IgesModel {
    IgesModel() = default;
    IgesModel(IgesModel&&) = default;
    IgesModel& operator=(IgesModel&&) = default;
    IgesModel(const IgesModel&) = delete;
    IgesModel& operator=(const IgesModel&) = delete;

    QVector<IgesDirectoryEntry> directory;  // entry k at index k - 1
    QVector<int> listOfEntry;               // index into lists per entry, -1 when it has none
    IgesParameterStore store;               // the tokens of every list
    QVector<IgesParameterList> lists;       // entries that share a parameter pointer share a list
    QVector<char> listUnreadable;           // per list: it holds an unreadable field
    bool outOfMemory = false;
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
        const qsizetype k = key / 2;
        return k < directory.size() ? &directory[k] : nullptr;
    }
    // The entity's parameters; none when it has no list or its list holds an unreadable field
    // (the entity then adds nothing, wherever it is used).
    const IgesParameterList* parameters(int key) const
    {
        const int list = listIndex(key);
        return list >= 0 && !listUnreadable[list] ? &lists[list] : nullptr;
    }
    int listIndex(int key) const
    {
        if (key < 1 || (key & 1) == 0) return -1;
        const qsizetype k = key / 2;
        return k < listOfEntry.size() ? listOfEntry[k] : -1;
    }
};

// Tokenizes [start, end) of the parameter text (end clamped to the text) up to the first record
// delimiter outside a Hollerith string into `store`. Fields are taken by position: an empty field
// is a default. False when the memory for the tokens is not there.
bool appendIgesParameters(IgesParameterStore& store, std::string_view text, std::size_t start, std::size_t end,
                          char parameterDelimiter, char recordDelimiter);
// The same into a store of its own.
IgesParsedParameters parseIgesParameters(std::string_view text, std::size_t start,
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
