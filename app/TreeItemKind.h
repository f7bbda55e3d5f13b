#pragma once

// The kind of an Objects-tree item, stored under Qt::UserRole; its id under Qt::UserRole + 1 and a
// point group's object id under Qt::UserRole + 2.
namespace TreeItemKind {
enum : int {
    Frame = 0,
    Object = 1,
    Group = 2,
    Section = 3,
    PointGroup = 6,
    Annotation = 7,
    Relationship = 8,
};
}  // namespace TreeItemKind
